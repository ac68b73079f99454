/*
 * Which locale a run takes from the environment: each category the command
 * uses from its own variable, LC_ALL over it and LANG under it, a category
 * that cannot be set leaving all of them C, and the C messages locale
 * untranslated whatever LANGUAGE says.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sim.h"

using tulmtest::Result;
using tulmtest::RunOptions;
using tulmtest::SimRoot;

namespace {

const char WARNING[] = "Cannot set locale, continuing in the default locale\n";

struct LocaleCase {
	const char *what;
	std::vector<std::string> env;
	const char *value; /* of maxushare= */
	int status;
	const char *err;
};

const LocaleCase locale_cases[] = {
	{ "C by LANG, decimal point", { "LANG=C.UTF-8" }, "2,5", 2,
	    "tulmadm: Malformed number: 2,5\n" },
	{ "German numbers alone", { "LANG=C.UTF-8", "LC_NUMERIC=de_DE.UTF-8" },
	    "3.5", 2, "tulmadm: Malformed number: 3.5\n" },
	{ "German messages alone",
	    { "LANG=de_DE.UTF-8", "LC_MESSAGES=C.UTF-8" }, "x", 2,
	    "tulmadm: Malformed number: x\n" },
	{ "LC_ALL over the others",
	    { "LC_ALL=de_DE.UTF-8", "LC_MESSAGES=C.UTF-8" }, "x", 2,
	    "tulmadm: Fehlerhafte Zahl: x\n" },
	{ "unknown locale", { "LC_ALL=xx_XX.UTF-8" }, "2.5", 0, WARNING },
	{ "one category unknown, all stay C",
	    { "LANG=de_DE.UTF-8", "LC_MESSAGES=xx_XX.UTF-8" }, "2,5", 2,
	    "Cannot set locale, continuing in the default locale\n"
	    "tulmadm: Malformed number: 2,5\n" },
	{ "categories it never uses are not set",
	    { "LANG=de_DE.UTF-8", "LC_TIME=xx_XX", "LC_COLLATE=xx_XX" }, "x",
	    2, "tulmadm: Fehlerhafte Zahl: x\n" },
	{ "C messages ignore LANGUAGE", { "LC_ALL=C", "LANGUAGE=de" }, "x", 2,
	    "tulmadm: Malformed number: x\n" },
	{ "C.UTF-8 messages follow LANGUAGE",
	    { "LC_ALL=C.UTF-8", "LANGUAGE=de" }, "x", 2,
	    "tulmadm: Fehlerhafte Zahl: x\n" },
};

TEST(Locale, CategoriesComeFromTheirVariables)
{
	for (const LocaleCase &c : locale_cases) {
		SimRoot sim;
		RunOptions opt;

		/* an empty LC_ALL counts as unset */
		opt.env = { "LOCPATH=" TULM_TEST_LOCPATH, "LC_ALL=" };
		opt.env.insert(opt.env.end(), c.env.begin(), c.env.end());
		Result r = sim.tulmadm(
		    { "set", std::string("maxushare=") + c.value }, opt);
		EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
		EXPECT_EQ(r.err, c.err) << c.what;
		EXPECT_EQ(sim.get("maxushare"), c.status == 0 ? "2.5" : "2")
		    << c.what;
	}
}

} // namespace
