/*
 * The module under a catalogue of the tests: translated unit abbreviations
 * are what intervals scan and print, multibyte ones in any letter case and
 * by display width, long ones bounded by the buffer; a table translated
 * before the catalogue came keeps its texts.
 */
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <libintl.h>
#include <string>

#include "scanvals.h"

namespace {

const std::string D = "d-und-noch-viel-mehr-text-damit-es-lang-wird";
const std::string S = "sekunden-sekunden-sekunden-sekunden-seku";

TEST(Translation, TranslatedAbbreviationsAreTheUnits)
{
	int seconds = -1;

	setenv("LANGUAGE", "xx", 1);
	ASSERT_NE(nullptr, setlocale(LC_ALL, "C.UTF-8"));
	/* translated before the catalogue is there, and so it stays */
	ASSERT_STREQ("set", scanvals::flagtos(1));
	bindtextdomain("TULM_scanvals", SV_TEST_LOCALEDIR);
	EXPECT_STREQ("set", scanvals::flagtos(1));

	EXPECT_EQ(0, scanvals::scaninterval("2WÖ1st30MIN", &seconds));
	EXPECT_EQ(2 * 604800 + 5400, seconds);
	EXPECT_EQ(-1, scanvals::scaninterval("2w", &seconds));
	EXPECT_STREQ("1St", scanvals::intervaltos(3600, 0));
	/* ö is two bytes and one column */
	EXPECT_STREQ("2wö", scanvals::intervaltos(2 * 604800, 3));
	EXPECT_STREQ(("-3550wö5" + D + "3St14Min+").c_str(),
	    scanvals::intervaltos(INT_MIN, 0));
	std::string day = "1" + D + "1St1Min1" + S;
	EXPECT_STREQ(day.c_str(), scanvals::intervaltos(90061, 0));
	EXPECT_EQ(0, scanvals::scaninterval(day.c_str(), &seconds));
	EXPECT_EQ(90061, seconds);

	scanvals::ScanValue v{};
	v.type = 0x1000004;
	EXPECT_EQ(0, scanvals::scannum("7me", &v));
	EXPECT_EQ(7u, v.value.huge_val);
	EXPECT_EQ(-1, scanvals::scannum("7u", &v));

	testing::internal::CaptureStderr();
	scanvals::scaninterval_Usage("x");
	EXPECT_EQ("Usage: x{+|-|=}[Nwö][N" + D + "][NSt][NMin][N" + S +
	    "]  e.g. +12St =1wö1" + D + " -364" + D + "23St59Min59" + S + "\n",
	    testing::internal::GetCapturedStderr());
}

} // namespace
