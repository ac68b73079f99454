/*
 * Dates in a fixed zone with summer time (CET/CEST): every row of the table
 * of formats, the fields left out taken from now, each date in its own
 * daylight-saving state, and the bounds of the 32-bit result.  Expected
 * times come from the calendar, not from mktime.
 */
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

#include "scanvals.h"

namespace {

class Dates : public testing::Test {
protected:
	void
	SetUp() override
	{
		setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
		tzset();
	}
};

/* Days from 1970-01-01 to a date of the proleptic Gregorian calendar. */
long long
days_from_civil(int y, int m, int d)
{
	y -= m <= 2;
	long long era = (y >= 0 ? y : y - 399) / 400;
	long long yoe = y - era * 400;
	long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
	long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;

	return era * 146097 + doe - 719468;
}

/* A local time of the zone, utc_offset hours east (1 winter, 2 summer). */
long long
local_epoch(int y, int mo, int d, int h, int mi, int s, int utc_offset)
{
	return days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s -
	    utc_offset * 3600;
}

TEST_F(Dates, FullDatesGiveTheirTime)
{
	const long long jan2 = local_epoch(1989, 1, 2, 14, 30, 0, 1);
	const struct {
		const char *text;
		long long want;
	} cases[] = {
		{ "1989/01/02 14:30.00", jan2 },
		{ "1989/01/02 14 30.00", jan2 },
		{ "1989 01 02 14:30.00", jan2 },
		{ "1989 01 02 14 30.00", jan2 },
		{ "1989/Jan/02 14:30.00", jan2 },
		{ "1989/jan/02 14 30.00", jan2 },
		{ "1989 JAN 02 14:30.00", jan2 },
		{ "1989 Jan 02 14 30.00", jan2 },
		{ "1989/1/2  14:30.0", jan2 },
		/* summer time, whenever the test runs */
		{ "1989/07/02 14:30.00",
		    local_epoch(1989, 7, 2, 14, 30, 0, 2) },
		{ "1989/02/31 00:00.00", local_epoch(1989, 3, 3, 0, 0, 0, 1) },
		/* -1 is a time like any other */
		{ "1970/01/01 00:59.59", -1 },
		{ "2038/01/19 04:14.07", INT32_MAX },
		{ "1901/12/13 21:45.52", INT32_MIN },
	};

	for (const auto &c : cases) {
		int32_t t = 0;

		EXPECT_EQ(0, scanvals::scandate(c.text, &t)) << c.text;
		EXPECT_EQ(c.want, t) << c.text;
	}
}

/* Fields that a text gives; -1 where the current time's field stays. */
struct Given {
	const char *text;
	int year, mon, mday, hour, min, sec;
};

/* Whether t breaks down into the given fields and those of now. */
bool
fills(const Given &g, time_t t, time_t now)
{
	struct tm got, n;

	localtime_r(&t, &got);
	localtime_r(&now, &n);
	const int want[] = {
		g.year >= 0 ? g.year - 1900 : n.tm_year,
		g.mon >= 0 ? g.mon - 1 : n.tm_mon,
		g.mday >= 0 ? g.mday : n.tm_mday,
		g.hour >= 0 ? g.hour : n.tm_hour,
		g.min >= 0 ? g.min : n.tm_min,
		g.sec >= 0 ? g.sec : n.tm_sec,
	};
	const int have[] = { got.tm_year, got.tm_mon, got.tm_mday,
		got.tm_hour, got.tm_min, got.tm_sec };

	return std::equal(std::begin(want), std::end(want), std::begin(have));
}

TEST_F(Dates, PartialDatesKeepTheCurrentFields)
{
	/* rows 9 to 45 of the table in order, January and July mixed */
	const Given cases[] = {
		{ "1989/01/02 14:30", 1989, 1, 2, 14, 30, -1 },
		{ "1989/07/02 14 30", 1989, 7, 2, 14, 30, -1 },
		{ "1989 01 02 14:30", 1989, 1, 2, 14, 30, -1 },
		{ "1989 07 02 14 30", 1989, 7, 2, 14, 30, -1 },
		{ "1989/Jan/02 14:30", 1989, 1, 2, 14, 30, -1 },
		{ "1989/Jul/02 14 30", 1989, 7, 2, 14, 30, -1 },
		{ "1989 Jan 02 14:30", 1989, 1, 2, 14, 30, -1 },
		{ "1989 Jul 02 14 30", 1989, 7, 2, 14, 30, -1 },
		{ "1989/01/02", 1989, 1, 2, -1, -1, -1 },
		{ "07/02 14:30.05", -1, 7, 2, 14, 30, 5 },
		{ "01/02 14 30.05", -1, 1, 2, 14, 30, 5 },
		{ "07 02 14:30.05", -1, 7, 2, 14, 30, 5 },
		{ "01 02 14 30.05", -1, 1, 2, 14, 30, 5 },
		{ "Jul/02 14:30.05", -1, 7, 2, 14, 30, 5 },
		{ "Jan/02 14 30.05", -1, 1, 2, 14, 30, 5 },
		{ "Jul 02 14:30.05", -1, 7, 2, 14, 30, 5 },
		{ "jan 02 14 30.05", -1, 1, 2, 14, 30, 5 },
		{ "07/02 14:30", -1, 7, 2, 14, 30, -1 },
		{ "01/02 14 30", -1, 1, 2, 14, 30, -1 },
		{ "07 02 14:30", -1, 7, 2, 14, 30, -1 },
		{ "01 02 14 30", -1, 1, 2, 14, 30, -1 },
		{ "Jul/02 14:30", -1, 7, 2, 14, 30, -1 },
		{ "Jan/02 14 30", -1, 1, 2, 14, 30, -1 },
		{ "Jul 02 14:30", -1, 7, 2, 14, 30, -1 },
		{ "Jan 02 14 30", -1, 1, 2, 14, 30, -1 },
		{ "02 14:30.05", -1, -1, 2, 14, 30, 5 },
		{ "02 14 30.05", -1, -1, 2, 14, 30, 5 },
		{ "02 14:30", -1, -1, 2, 14, 30, -1 },
		{ "02 14 30", -1, -1, 2, 14, 30, -1 },
		{ "14:30.00", -1, -1, -1, 14, 30, 0 },
		{ "14 30.00", -1, -1, -1, 14, 30, 0 },
		{ "14:30", -1, -1, -1, 14, 30, -1 },
		{ "14 30", -1, -1, -1, 14, 30, -1 },
		{ "45.30", -1, -1, -1, -1, 45, 30 },
		{ "30", -1, -1, -1, -1, 30, -1 },
		{ ".5", -1, -1, -1, -1, -1, 5 },
		{ ".", -1, -1, -1, -1, -1, -1 },
	};

	for (const auto &c : cases) {
		time_t before = time(nullptr), after;
		int32_t t = 0;

		EXPECT_EQ(0, scanvals::scandate(c.text, &t)) << c.text;
		after = time(nullptr);
		/* a second may pass between now and the scan */
		EXPECT_TRUE(fills(c, t, before) || fills(c, t, after))
		    << c.text << " gave " << t;
	}
}

TEST_F(Dates, RefusedTexts)
{
	const char *const cases[] = {
		"", "tomorrow", "14:30 ", " 14:30", "14:30x", "14:3o",
		"1989/01/02\n14:30.00", "1850/01/01 00:00", "89/01/02",
		"1900/01/01", "2038/01/19 04:14.08", "1901/12/13 21:45.51",
		"9999/12/31", "1989/13/01", "24:00", "14:60", "1/2", "..",
		"\xff",
	};

	for (const char *text : cases) {
		int32_t t = 7;

		EXPECT_EQ(-1, scanvals::scandate(text, &t)) << text;
		EXPECT_EQ(7, t) << text;
	}
	std::string big(1 << 20, '1');
	int32_t t;

	EXPECT_EQ(-1, scanvals::scandate(big.c_str(), &t));
}

TEST_F(Dates, TimeToSIsTheLocalDateAndTime)
{
	const char *first = scanvals::timetos(
	    static_cast<int32_t>(local_epoch(1989, 1, 2, 14, 30, 0, 1)));

	EXPECT_STREQ("Mon Jan  2 14:30:00 1989", first);
	EXPECT_EQ(first, scanvals::timetos(
	    static_cast<int32_t>(local_epoch(1989, 7, 2, 14, 30, 0, 2))));
	EXPECT_STREQ("Sun Jul  2 14:30:00 1989", first);
	EXPECT_STREQ("Tue Jan 19 04:14:07 2038", scanvals::timetos(INT32_MAX));
}

} // namespace
