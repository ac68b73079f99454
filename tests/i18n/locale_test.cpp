/*
 * Which locale a run takes from the environment: each category from its own
 * variable, LC_ALL over it and LANG under it, any category that cannot be
 * set leaving all of them C with a warning, the C messages locale
 * untranslated whatever LANGUAGE says, and any other one translated
 * wherever a catalogue of its name is found.
 */
#include <filesystem>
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
	{ "categories it never reads are set too",
	    { "LANG=de_DE.UTF-8", "LC_TIME=xx_XX", "LC_COLLATE=xx_XX" }, "2,5",
	    2, "Cannot set locale, continuing in the default locale\n"
	    "tulmadm: Malformed number: 2,5\n" },
	{ "unknown dates, German by LANGUAGE",
	    { "LANG=C.UTF-8", "LC_TIME=xx_XX.UTF-8", "LANGUAGE=de" }, "x", 2,
	    "Cannot set locale, continuing in the default locale\n"
	    "tulmadm: Malformed number: x\n" },
	{ "an unknown C locale is no C",
	    { "LANG=de_DE.UTF-8", "LC_MESSAGES=C.bogus" }, "2,5", 2,
	    "Cannot set locale, continuing in the default locale\n"
	    "tulmadm: Malformed number: 2,5\n" },
	{ "C messages ignore LANGUAGE", { "LC_ALL=C", "LANGUAGE=de" }, "x", 2,
	    "tulmadm: Malformed number: x\n" },
	{ "POSIX messages ignore LANGUAGE",
	    { "LANG=de_DE.UTF-8", "LC_MESSAGES=POSIX", "LANGUAGE=de" }, "x",
	    2, "tulmadm: Malformed number: x\n" },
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

/*
 * A locale that cannot be set: every command warns and runs as in C.  Each
 * row runs first without its unknown category, which must not look like C,
 * so that the row shows the locale taking effect.
 */
TEST(Locale, UnknownCategoryWarnsAndRunsInC)
{
	const struct {
		std::vector<std::string> argv;
		std::vector<std::string> env; /* a locale that can be set */
		const char *unknown;	      /* then one category that cannot */
	} cases[] = {
		{ { "tulmadm" }, { "LANG=C.UTF-8", "LANGUAGE=de" },
		    "LC_TIME=xx_XX.UTF-8" },
		{ { "tulmadm", "show", "-V", "3" }, { "LANG=de_DE.UTF-8" },
		    "LC_COLLATE=xx_XX" },
		{ { "tulmadm", "show", "nosuch" }, { "LANG=de_DE.UTF-8" },
		    "LC_MESSAGES=C.bogus" },
		{ { "limsim", "bogus" }, { "LANG=de_DE.UTF-8" },
		    "LC_MONETARY=xx_XX" },
		{ { "scanvals", "fmttime", "0" },
		    { "LANG=C.UTF-8", "LC_TIME=de_DE.UTF-8" }, "LC_PAPER=xx_XX" },
		{ { "scanvals", "bogus" }, { "LC_ALL=de_DE.UTF-8" },
		    "LC_ALL=xx_XX.UTF-8" },
	};

	for (const auto &c : cases) {
		SimRoot sim;
		RunOptions known, unknown;
		std::string shown;
		for (const auto &a : c.argv)
			shown += " " + a;
		SCOPED_TRACE(shown + " under " + c.unknown);

		known.env = { "LOCPATH=" TULM_TEST_LOCPATH, "LC_ALL=" };
		known.env.insert(known.env.end(), c.env.begin(), c.env.end());
		unknown.env = known.env;
		unknown.env.push_back(c.unknown);
		Result in_c = sim.run(c.argv);
		Result set = sim.run(c.argv, known);
		Result r = sim.run(c.argv, unknown);
		EXPECT_NE(set.out + set.err, in_c.out + in_c.err);
		EXPECT_EQ(set.err.find(WARNING), std::string::npos) << set.err;
		EXPECT_EQ(r.out, in_c.out);
		EXPECT_EQ(r.err, WARNING + in_c.err);
		EXPECT_EQ(r.status, in_c.status);
	}
}

/*
 * A copy of tulmadm beside catalogues of its own: one under a directory
 * named as the C.UTF-8 locale, which no system ships, must still be found,
 * since gettext looks for it; the plain C locale is never translated.
 */
TEST(Locale, ACatalogueUnderAnyLocaleButCIsUsed)
{
	namespace fs = std::filesystem;
	SimRoot sim;
	const fs::path built = tulmtest::command("tulmadm");
	const fs::path german = built.parent_path().parent_path() /
	    "share/locale/de/LC_MESSAGES/TULM_tulmadm.mo";
	const fs::path copy = sim.root + ".install/sbin/tulmadm";
	const struct {
		const char *dir; /* under share/locale, or null for none */
		const char *locale;
		const char *err;
	} cases[] = {
		{ nullptr, "C.UTF-8", "tulmadm: Malformed number: x\n" },
		{ "C.UTF-8", "C.UTF-8", "tulmadm: Fehlerhafte Zahl: x\n" },
		{ "C", "C", "tulmadm: Malformed number: x\n" },
	};

	for (const auto &c : cases) {
		fs::remove_all(copy.parent_path().parent_path());
		fs::create_directories(copy.parent_path());
		ASSERT_TRUE(fs::copy_file(built, copy));
		if (c.dir != nullptr) {
			fs::path mo = copy.parent_path().parent_path() /
			    "share/locale" / c.dir / "LC_MESSAGES";
			fs::create_directories(mo);
			ASSERT_TRUE(fs::copy_file(german, mo / german.filename()));
		}
		RunOptions opt;
		opt.env = { std::string("LC_ALL=") + c.locale };
		Result r = sim.run({ copy.string(), "set", "maxushare=x" }, opt);
		EXPECT_EQ(r.err, c.err) << (c.dir != nullptr ? c.dir : "none");
		EXPECT_EQ(r.status, 2);
	}
	fs::remove_all(copy.parent_path().parent_path());
}

} // namespace
