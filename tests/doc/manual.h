/*
 * The source of a manual page as the doc tests read it: its sections, its
 * lines as they render, the forms of its synopsis, the options its OPTIONS
 * section tags and its examples.
 */
#ifndef TULM_TEST_MANUAL_H
#define TULM_TEST_MANUAL_H

#include <string>
#include <vector>

namespace manual {

/* The page's text from a section heading to the next one; "" if none. */
std::string section(const std::string &page, const std::string &heading);

/* Whether name stands in text as a word of its own. */
bool named(const std::string &text, const std::string &name);

/* Text with the escapes that the pages use read: \-, \e, \(aq, fonts. */
std::string unescaped(const std::string &text);

/*
 * A line of the source as it reads: the arguments of a font macro joined
 * by blanks (.B, .I) or, where the fonts alternate (.BR, .IR ...), without
 * them; quotes keep blanks in an argument.  Other lines as they are.
 */
std::string rendered(const std::string &line);

/* The forms of the synopsis, one a line between the .br requests. */
std::vector<std::string> synopsis_forms(const std::string &page);

/* The options that the OPTIONS section tags, as they read ("-V"). */
std::vector<std::string> tagged_options(const std::string &page);

/* The text of each .EX block of the EXAMPLES section, as it reads. */
std::vector<std::string> examples(const std::string &page);

} // namespace manual

#endif
