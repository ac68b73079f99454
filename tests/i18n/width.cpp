/*
 * Display widths through a UTF-8 locale of the test process's own, and the
 * comparison of a translated report's columns with the English ones.
 */
#include "width.h"

#include <clocale>
#include <cwchar>
#include <gtest/gtest.h>
#include <locale.h>

#include "sim.h"

namespace i18ntest {

int
columns(const std::string &text)
{
	static locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
	locale_t old = uselocale(utf8);
	mbstate_t st{};
	const char *p = text.c_str(), *end = p + text.size();
	int width = 0;

	while (p < end) {
		wchar_t wc;
		size_t n = mbrtowc(&wc, p, static_cast<size_t>(end - p), &st);
		if (n == 0 || n > static_cast<size_t>(end - p)) {
			width = -1;
			break;
		}
		width += wc == L'\t' ? 8 - width % 8 : wcwidth(wc);
		p += n;
	}
	uselocale(old);
	return width;
}

namespace {

/* The column of the first " = " of a line, by bytes or by display. */
int
equals_at(const std::string &line, bool display)
{
	size_t at = line.find(" = ");

	if (at == std::string::npos)
		return -1;
	return display ? columns(line.substr(0, at)) : static_cast<int>(at);
}

/* Justified lines have blanks of padding: before " = ", or leading. */
bool
padded(const std::string &line)
{
	return line.find("  = ") != std::string::npos || line[0] == ' ';
}

/* The measure that lines a block up: its " = " column, else its width. */
int
measure(const std::string &line, bool display)
{
	if (line.find(" = ") != std::string::npos)
		return equals_at(line, display);
	return display ? columns(line) : static_cast<int>(line.size());
}

} // namespace

int
expect_lined_up(const std::string &english, const std::string &translated)
{
	std::vector<std::string> en = tulmtest::lines(english),
				 tr = tulmtest::lines(translated);
	int blocks = 0;

	EXPECT_EQ(en.size(), tr.size()) << translated;
	if (en.size() != tr.size())
		return 0;
	for (size_t i = 0; i < en.size();) {
		size_t j = i;
		bool pad = false;
		bool eq = en[i].find(" = ") != std::string::npos;

		while (j < en.size() && !en[j].empty() &&
		    (en[j].find(" = ") != std::string::npos) == eq &&
		    measure(en[j], false) == measure(en[i], false))
			pad |= padded(en[j++]);
		if (j - i >= 2 && pad) {
			blocks++;
			for (size_t k = i + 1; k < j; k++)
				EXPECT_EQ(measure(tr[k], true),
				    measure(tr[i], true))
				    << "not lined up with the line above:\n"
				    << tr[i] << "\n" << tr[k];
		}
		i = j > i ? j : i + 1;
	}
	return blocks;
}

} // namespace i18ntest
