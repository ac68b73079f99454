/*
 * show -j in every language: the keys are never translated and the numbers
 * never take the locale's decimal point, so the object is the same bytes
 * as under C wherever the report is translated.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sim.h"

using tulmtest::Result;
using tulmtest::RunOptions;
using tulmtest::SimRoot;

namespace {

const char PASSWD[] = "root:x:0:0:root:/root:/bin/sh\n"
		      "tulmidle:x:900:900::/:/bin/false\n"
		      "J\xc3\xbcrgen:x:1001:1001::/:/bin/sh\n";

const char LIMCONF[] = "flag flag.gr\xc3\xb6\xc3\x9f" "e 1 set\n"
		       "flag flag.rlimit 2 clear\n";

TEST(JsonLocales, SameObjectInEveryLanguage)
{
	const struct {
		const char *name;
		std::vector<std::string> env;
		bool translated; /* the report differs from the C one */
	} cases[] = {
		{ "C.UTF-8", { "LC_ALL=C.UTF-8" }, false },
		{ "German", { "LOCPATH=" TULM_TEST_LOCPATH,
		    "LC_ALL=de_DE.UTF-8" }, true },
		{ "German numbers alone", { "LOCPATH=" TULM_TEST_LOCPATH,
		    "LC_ALL=", "LANG=C.UTF-8", "LC_NUMERIC=de_DE.UTF-8" },
		    true },
		{ "pseudo", { "LC_ALL=C.UTF-8", "LANGUAGE=pseudo" }, true },
	};
	SimRoot sim(LIMCONF, PASSWD);
	sim.poke({ "lost_uid=1001", "maxushare=2.5", "asyncnice=-0.125",
	    "high_usage=1234.5678", "default_sys_flags=4",
	    "swtch_count=3", "bio_count=7" });
	sim.write("kernel/database", "/var/tulm/tulmDB\n");
	const Result c = sim.tulmadm({ "show", "-j", "-R" });
	const Result c_report = sim.tulmadm({ "show", "-V", "3", "-R" });
	ASSERT_EQ(c.status, 0) << c.err;
	ASSERT_EQ(tulmtest::json_view("check", c.out).status, 0) << c.out;
	ASSERT_NE(c.out.find("\"maxushare\":2.5,\"mingshare\""),
	    std::string::npos) << c.out;

	/* the user of the pseudo-locale types its word for show */
	Result show = tulmtest::run_command({ TULM_TEST_PSEUDO }, {}, "show");
	ASSERT_EQ(show.status, 0) << show.err;
	for (const auto &lc : cases) {
		RunOptions opt;
		opt.env = lc.env;
		std::string word = lc.name == std::string("pseudo") ? show.out :
		    "show";
		Result r = sim.tulmadm({ word, "-j", "-R" }, opt);
		Result report = sim.tulmadm({ word, "-V", "3", "-R" }, opt);

		EXPECT_EQ(r.out, c.out) << lc.name;
		EXPECT_EQ(r.err, "") << lc.name;
		EXPECT_EQ(r.status, 0) << lc.name;
		EXPECT_EQ(report.status, 0) << lc.name << report.err;
		EXPECT_EQ(report.out != c_report.out, lc.translated) << lc.name;
	}
	EXPECT_EQ(sim.journal(), "");
}

} // namespace
