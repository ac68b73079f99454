/*
 * Token tables through the module's interface: prefix lookup of names and
 * abbreviations in any letter case, lookup by untranslated name, and the
 * flag values' scanner and formatter.
 */
#include <climits>
#include <gtest/gtest.h>

#include "scanvals.h"
#include "scanvals_int.h"

namespace {

using scanvals::flag_values;
using scanvals::ScanToken;
using scanvals::time_units;

TEST(Tokens, LookupMatchesATokenAtTheStartInAnyCase)
{
	const struct {
		const char *input;
		ScanToken *table;
		int type, len, value;
	} cases[] = {
		{ "set", flag_values, 0, 3, 1 },
		{ "SET", flag_values, 0, 3, 1 },
		{ "settle", flag_values, 0, 3, 1 },
		{ "s", flag_values, 0, 0, 0 },
		{ "s", flag_values, 1, 1, 1 },
		{ "I", flag_values, 1, 1, 0 },
		{ "Inherit", flag_values, 0, 7, 0 },
		{ "inheri", flag_values, 0, 0, 0 },
		{ "h12", time_units, 1, 1, 3600 },
		{ "hours", time_units, 1, 1, 3600 },
		{ "M", time_units, 1, 1, 60 },
		{ "x", time_units, 1, 0, 0 },
		{ "", time_units, 1, 0, 0 },
		/* bytes that are no character in the locale match nothing */
		{ "\xff", time_units, 1, 0, 0 },
		/* only the token's characters are converted */
		{ "w\xff", time_units, 1, 1, 604800 },
	};

	for (const auto &c : cases) {
		int value = -7;
		int len = scanvals::lookup_token(c.input, c.table, &value,
		    c.type);

		EXPECT_EQ(c.len, len) << c.input << " type " << c.type;
		EXPECT_EQ(c.len != 0 ? c.value : -7, value) << c.input;
	}
}

TEST(Tokens, ABogusLookupTypeIsFatal)
{
	int value;

	EXPECT_EXIT(scanvals::lookup_token("s", flag_values, &value, 2),
	    testing::ExitedWithCode(2),
	    "lookup_token\\(\\): internal error: bogus lookup_type");
}

TEST(Tokens, TimeScaleLooksUpAbbreviationsOnly)
{
	const struct {
		const char *input;
		int len, seconds;
	} cases[] = {
		{ "hours", 1, 3600 }, { "week", 1, 604800 }, { "x", 0, -7 },
	};

	for (const auto &c : cases) {
		int seconds = -7;

		EXPECT_EQ(c.len, scanvals::time_scale(c.input, &seconds))
		    << c.input;
		EXPECT_EQ(c.seconds, seconds) << c.input;
	}
}

TEST(Tokens, FindTokenTakesOnlyTheExactUntranslatedName)
{
	for (ScanToken *table : { time_units, flag_values })
		for (ScanToken *t = table; t->name != nullptr; t++)
			EXPECT_EQ(t, scanvals::find_token(t->name, table))
			    << t->name;
	ASSERT_NE(nullptr, scanvals::time_token("minute"));
	EXPECT_EQ(60u, scanvals::time_token("minute")->value);
	EXPECT_EQ(nullptr, scanvals::time_token("min"));
	EXPECT_EQ(nullptr, scanvals::time_token("Minute"));
	EXPECT_EQ(nullptr, scanvals::flag_token("s"));
	EXPECT_STREQ("set", scanvals::flag_token("set")->trans_name);
}

TEST(Tokens, TablesAreTranslatedOnce)
{
	const char *name = scanvals::time_token("week")->trans_name;

	scanvals::translate_tokens(time_units);
	EXPECT_EQ(name, time_units[0].trans_name);
	EXPECT_STREQ("w", time_units[0].trans_abbrev);
}

TEST(Flags, ScanTakesNamesBeforeAbbreviations)
{
	const struct {
		const char *text;
		int rc, value;
	} cases[] = {
		{ "set", 0, 1 }, { "SET", 0, 1 }, { "s", 0, 1 },
		{ "clear", 0, 2 }, { "cat", 0, 2 }, { "C", 0, 2 },
		{ "group", 0, 3 }, { "g", 0, 3 }, { "inherit", 0, 0 },
		{ "I", 0, 0 }, { "", -1, 0 }, { "x", -1, 0 }, { " s", -1, 0 },
		{ "\xff", -1, 0 },
	};

	for (const auto &c : cases) {
		int value = -7;

		EXPECT_EQ(c.rc, scanvals::scanflag(c.text, &value)) << c.text;
		EXPECT_EQ(c.rc == 0 ? c.value : -7, value) << c.text;
	}
}

TEST(Flags, FormatNamesEachValueAndScansBack)
{
	const char *const names[] = { "inherit", "set", "clear", "group" };

	for (int v = 0; v < 4; v++) {
		int back = -1;

		ASSERT_STREQ(names[v], scanvals::flagtos(v)) << v;
		EXPECT_STREQ(names[v], scanvals::flag_name(v)) << v;
		EXPECT_EQ(0, scanvals::scanflag(scanvals::flagtos(v), &back));
		EXPECT_EQ(v, back);
	}
	for (int v : { 4, -1, INT_MIN, INT_MAX }) {
		EXPECT_EQ(nullptr, scanvals::flagtos(v)) << v;
		EXPECT_EQ(nullptr, scanvals::flag_name(v)) << v;
	}
}

} // namespace
