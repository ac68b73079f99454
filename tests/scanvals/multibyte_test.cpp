/*
 * Every scanner on UTF-8 text: cut and invalid byte sequences are refused,
 * and no text is read past its end (each is copied into a heap block of its
 * exact size, so that the sanitizer build reports any read beyond it).  A
 * token whose lower case is shorter than what was typed is stepped over by
 * the bytes that were typed.
 */
#include <clocale>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "scanvals.h"
#include "scanvals_int.h"

namespace {

class ScanMultibyte : public testing::Test {
protected:
	void
	SetUp() override
	{
		ASSERT_NE(nullptr, setlocale(LC_CTYPE, "C.UTF-8"));
	}

	void
	TearDown() override
	{
		setlocale(LC_CTYPE, "C");
	}
};

/* The text and its terminator, and not a byte more. */
std::vector<char>
exact(const char *text)
{
	return std::vector<char>(text, text + strlen(text) + 1);
}

TEST_F(ScanMultibyte, EveryScannerStaysWithinItsText)
{
	const struct {
		const char *text;
		int interval, num, date, flag;
	} cases[] = {
		/* valid texts that end where a scanner might look further */
		{ "", 0, 0, -1, -1 },
		{ "1w", 0, 0, -1, -1 },
		{ "1K", -1, 0, -1, -1 },
		{ "14:30", -1, -1, 0, -1 },
		{ "set", -1, -1, -1, 0 },
		{ "\xc3\xa9", -1, -1, -1, -1 },
		/* a sequence cut at the end, a lone continuation, a bad lead */
		{ "\xc3", -1, -1, -1, -1 },
		{ "5m\xc3", -1, -1, -1, -1 },
		{ "1K\xe2\x82", -1, -1, -1, -1 },
		{ "14:30\xc3", -1, -1, -1, -1 },
		{ "\x80" "5m", -1, -1, -1, -1 },
		{ "1\xff", -1, -1, -1, -1 },
		/* what follows a flag value is not looked at */
		{ "s\xc3", -1, -1, -1, 0 },
	};

	for (const auto &c : cases) {
		std::vector<char> text = exact(c.text);
		scanvals::ScanValue v{};
		int seconds, flag;
		int32_t t;

		v.type = 0x1000005;
		EXPECT_EQ(c.interval, scanvals::scaninterval(text.data(),
		    &seconds)) << c.text;
		EXPECT_EQ(c.num, scanvals::scannum(text.data(), &v)) << c.text;
		EXPECT_EQ(c.date, scanvals::scandate(text.data(), &t))
		    << c.text;
		EXPECT_EQ(c.flag, scanvals::scanflag(text.data(), &flag))
		    << c.text;
	}
}

TEST_F(ScanMultibyte, TokensAreSteppedOverByTheBytesTyped)
{
	/* U+0130, two bytes, lower-cases to the one-byte i */
	const struct {
		const char *input;
		int type, len;
	} cases[] = {
		{ "\xc4\xb0", 1, 2 },
		{ "\xc4\xb0NHERIT", 0, 8 },
		{ "\xc4\xb0nherit, and more", 0, 8 },
		{ "\xc3\x89", 1, 0 },
	};

	for (const auto &c : cases) {
		std::vector<char> text = exact(c.input);
		int value = -7;

		EXPECT_EQ(c.len, scanvals::lookup_token(text.data(),
		    scanvals::flag_values, &value, c.type)) << c.input;
		EXPECT_EQ(c.len != 0 ? 0 : -7, value) << c.input;
	}
}

} // namespace
