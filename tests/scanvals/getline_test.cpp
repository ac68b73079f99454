/*
 * The line reader over streams in memory: lines of any length come back
 * whole, an empty line is an empty text, null only at the end of input, and
 * a NUL byte ends its line's text without joining the next line to it.
 */
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "scanvals.h"

namespace {

/* Every line the reader gives for input, until it returns null. */
std::vector<std::string>
read_all(const std::string &input)
{
	std::vector<std::string> lines;
	std::string copy = input;
	FILE *f = fmemopen(copy.data(), copy.size(), "r");
	const char *line;

	if (f == nullptr) {
		ADD_FAILURE() << "fmemopen";
		return lines;
	}
	while ((line = scanvals::getline(f)) != nullptr)
		lines.emplace_back(line);
	/* and null again after the end */
	EXPECT_EQ(nullptr, scanvals::getline(f));
	fclose(f);
	return lines;
}

TEST(GetLine, LinesAsTheyStand)
{
	using V = std::vector<std::string>;
	const struct {
		std::string input;
		V lines;
	} cases[] = {
		{ "", V{} },
		{ "\n", V{ "" } },
		{ "a\n\nb\n", V{ "a", "", "b" } },
		{ "no newline", V{ "no newline" } },
		{ std::string("de\0fg\nhij\n", 10), V{ "de", "hij" } },
		{ std::string("\0\n", 2), V{ "" } },
		{ std::string("x\0", 2), V{ "x" } },
		{ "\r\n", V{ "\r" } },
	};

	for (const auto &c : cases)
		EXPECT_EQ(c.lines, read_all(c.input)) << c.input;
}

TEST(GetLine, LongLinesComeBackWhole)
{
	for (size_t n : { size_t{ 1023 }, size_t{ 1024 }, size_t{ 5000 },
		 size_t{ 3 } << 20 }) {
		std::string line;

		for (size_t i = 0; i < n; i++)
			line += static_cast<char>('a' + i % 26);
		EXPECT_EQ((std::vector<std::string>{ line, "next", line }),
		    read_all(line + "\nnext\n" + line)) << n;
	}
}

TEST(GetLine, ShortLinesReuseTheBuffer)
{
	std::string input = "first\nsecond\n";
	FILE *f = fmemopen(input.data(), input.size(), "r");

	ASSERT_NE(nullptr, f);
	const char *first = scanvals::getline(f);
	EXPECT_EQ(first, scanvals::getline(f));
	EXPECT_STREQ("second", first);
	fclose(f);
}

} // namespace
