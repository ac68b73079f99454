/*
 * Time intervals: scanning of components and their bounds, formatting
 * within a width, and formatted intervals scanning back to their seconds.
 */
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "scanvals.h"

namespace {

TEST(ScanInterval, ComponentsAndTheirBounds)
{
	const struct {
		const char *text;
		int rc, seconds;
	} cases[] = {
		{ "", 0, 0 },
		{ "0", 0, 0 },
		{ "90", 0, 90 },
		{ "2147483647", 0, INT_MAX },
		{ "2147483648", -1, 0 },
		{ "99999999999", -1, 0 },
		{ "99999999999s", -1, 0 },
		{ "00000000000000000001s", 0, 1 },
		{ "1w2d", 0, 777600 },
		{ "12h30m", 0, 45000 },
		{ "1D", 0, 86400 },
		{ "1d", 0, 86400 },
		{ "1h1h", 0, 7200 },
		{ "1s1m1h1d1w", 0, 694861 },
		{ "3550w", 0, 2147040000 },
		{ "3551w", -1, 0 },
		{ "24855d", 0, 2147472000 },
		{ "24856d", -1, 0 },
		{ "2147483646s1s", 0, INT_MAX },
		{ "2147483647s1s", -1, 0 },
		/* a bare number of seconds only as the whole text */
		{ "1h30", -1, 0 },
		{ "5xyz", -1, 0 },
		{ "5 m", -1, 0 },
		{ "5sx", -1, 0 },
		{ "+5m", -1, 0 },
		{ "-5m", -1, 0 },
		{ " 5m", -1, 0 },
		{ "5m ", -1, 0 },
		{ "1week", -1, 0 },
		{ "h", -1, 0 },
		{ "1w-1d", -1, 0 },
		{ "5m\xff", -1, 0 },
	};

	for (const auto &c : cases) {
		int seconds = -7;
		int rc = scanvals::scaninterval(c.text, &seconds);

		EXPECT_EQ(c.rc, rc) << c.text;
		if (c.rc == 0) {
			EXPECT_EQ(c.seconds, seconds) << c.text;
		}
	}
}

/* Megabytes of text: scanned in one pass, refused as soon as they overflow. */
TEST(ScanInterval, LongTexts)
{
	std::string ones, digits(1 << 20, '9');
	int seconds;

	for (int i = 0; i < 500000; i++)
		ones += "1s";
	EXPECT_EQ(0, scanvals::scaninterval(ones.c_str(), &seconds));
	EXPECT_EQ(500000, seconds);
	EXPECT_EQ(-1, scanvals::scaninterval(digits.c_str(), &seconds));
	digits = "1s" + std::string(1 << 20, 'x');
	EXPECT_EQ(-1, scanvals::scaninterval(digits.c_str(), &seconds));
}

TEST(IntervalToS, UnitsLargestFirstWithinAWidth)
{
	const struct {
		int seconds, width;
		const char *text;
	} cases[] = {
		{ 0, 0, "0s" },
		{ 90061, 0, "1d1h1m1s" },
		{ -90, 0, "-1m30s" },
		{ 3600, 0, "1h" },
		{ 1209605, 0, "2w5s" },
		{ INT_MAX, 0, "3550w5d3h14m7s" },
		{ INT_MIN, 0, "-3550w5d3h14m8s" },
		{ 90061, 4, "1d+" },
		{ 90061, 5, "1d1h+" },
		{ 90061, 8, "1d1h1m1s" },
		{ 90061, 7, "1d1h1m+" },
		{ 90000, 4, "1d1h" },
		{ 100, 1, "+" },
		{ 100, 2, "+" },
		{ 100, 3, "1m+" },
		{ -100, 1, "-+" },
		{ 0, 1, "+" },
		{ 0, 2, "0s" },
	};

	for (const auto &c : cases)
		EXPECT_STREQ(c.text, scanvals::intervaltos(c.seconds, c.width))
		    << c.seconds << " in width " << c.width;
}

TEST(IntervalToS, ScansBackToItsSeconds)
{
	for (int seconds : { 0, 1, 59, 60, 3599, 86399, 604800, 777600,
		 2147040000, INT_MAX }) {
		int back = -1;

		EXPECT_EQ(0, scanvals::scaninterval(
		    scanvals::intervaltos(seconds, 0), &back)) << seconds;
		EXPECT_EQ(seconds, back);
	}
}

TEST(IntervalToS, ReusesOneBuffer)
{
	const char *first = scanvals::intervaltos(60, 0);

	EXPECT_EQ(first, scanvals::intervaltos(3600, 0));
	EXPECT_STREQ("1h", first);
}

} // namespace
