/*
 * Display columns of UTF-8 text, and the check that a translated report
 * keeps the columns of the English one lined up.
 */
#ifndef TULM_TEST_I18N_WIDTH_H
#define TULM_TEST_I18N_WIDTH_H

#include <string>
#include <vector>

namespace i18ntest {

/* Screen columns of a UTF-8 text; -1 if it is not valid UTF-8. */
int columns(const std::string &text);

/*
 * Every block of lines that is lined up in the English report (label
 * blocks with their " = " in one column, tables whose lines are of one
 * width) is lined up by display columns in the translated report, line for
 * line.  Returns the number of blocks checked.
 */
int expect_lined_up(const std::string &english, const std::string &translated);

} // namespace i18ntest

#endif
