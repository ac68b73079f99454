/*
 * Translated labels are justified by screen columns, not bytes: a test
 * catalogue gives labels of two-byte letters and wide CJK characters.
 */
#include <gtest/gtest.h>
#include <string>

#include "sim.h"

using tulmtest::Result;
using tulmtest::SimRoot;

namespace {

/* cols is the label's width in columns, counted by hand. */
std::string
left(const char *text, int cols, int width)
{
	return text + std::string(static_cast<size_t>(width - cols), ' ');
}

std::string
right(const char *text, int cols, int width)
{
	return std::string(static_cast<size_t>(width - cols), ' ') + text;
}

const char FIVE_FLAGS[] = "flag flag.a 1 set\n"
			  "flag flag.b 2 set\n"
			  "flag flag.c 3 set\n"
			  "flag flag.d 4 set\n"
			  "flag flag.e 5 set\n";

TEST(Labels, JustifiedByDisplayWidth)
{
	SimRoot sim(FIVE_FLAGS);
	/* widest: "number of configured lnodes" */
	const int wp = 27;
	/* widest: "Blöcke über Platten", above the 13 of untranslated ones */
	const int hw = 19;
	/* widest: "Zählungen:" */
	const int rw = 10;
	/* widest: "niedrige Priorität" */
	const int wn = 18;
	/* widest: "Höchstwert der aktuellen normalen Nutzung" */
	const int wx = 41;
	const std::string cell_25 = std::string(hw - 3, ' ') + "25%";
	const std::string want =
	    "\n" + left("最大ユーザー数", 14, wp) + " = 100\n" +
	    left("tätige Benutzer", 15, wp) + " = 7\n" +
	    left("active groups", 13, wp) + " = 3\n" +
	    left("scheduler run rate", 18, wp) + " = 4 seconds\n" +
	    "number of configured lnodes = 64\n" +
	    "\n" + std::string(rw, ' ') + " " + right("切替", 4, hw) + " " +
	    "Blöcke über Platten " + right("tio", 3, hw) + " " +
	    right("tick", 4, hw) + " " + right("click", 5, hw) + "\n" +
	    right("Gebühr:", 7, rw) + " " + cell_25 + " " + cell_25 + " " +
	    cell_25 + " " + cell_25 + " " + right("0%", 2, hw) + "\n" +
	    right("費用:", 5, rw) + " " + right("1", 1, hw) + " " +
	    right("1", 1, hw) + " " + right("1", 1, hw) + " " +
	    right("1", 1, hw) + " " + right("0", 1, hw) + "\n" +
	    "Zählungen: " + right("25", 2, hw) + " " + right("25", 2, hw) +
	    " " + right("25", 2, hw) + " " + right("25", 2, hw) + " " +
	    right("0", 1, hw) + "\n" +
	    "\nProcess priority decay rate biased by \"nice\":-\n" +
	    right("高い優先度", 10, wn) +
	    " (nice -20) 0.0000 (half-life   0.0 seconds)\n" +
	    right("average priority", 16, wn) +
	    " (nice   0) 0.2564 (half-life   0.5 seconds)\n" +
	    "niedrige Priorität (nice  19) 0.5000 (half-life   1.0 seconds)\n" +
	    "\n" + left("Minimum group share factor", 26, wx) + " = 0.500\n" +
	    left("Maximum user share factor", 25, wx) + " = 2.000\n" +
	    left("Async-nice share factor", 23, wx) + " = 1.000e-01\n" +
	    "\n" + left("Max. value for normal usage", 27, wx) +
	    " = 1.000e+12\n" +
	    left("Max. value for normal p_sharepri", 32, wx) +
	    " = 5.000e+09\n" +
	    left("Max. value for idle p_sharepri", 30, wx) + " = 1.000e+10\n" +
	    "\nHöchstwert der aktuellen normalen Nutzung = 1.000e+00\n" +
	    left("High value of current p_sharepri", 32, wx) +
	    " = 0.000e+00\n" +
	    "\n" + left("Cache hits on valid lnodes", 26, wx) + " = 0\n" +
	    left("Cache hits on invalid lnodes", 28, wx) + " = 0\n" +
	    left("キャッシュミス", 14, wx) + " = 0\n" +
	    left("Number of lnodes replaced", 25, wx) + " = 0\n" +
	    "\n既定のフラグ (ä) =  -a, -b, -c, -d, \n" +
	    std::string(20, ' ') + "-e\n";

	sim.poke({ "maxusers=100", "active_users=7", "active_groups=3",
	    "delta=4", "lnode_count=64", "swtch_cost=1", "bio_cost=1",
	    "tio_cost=1", "tick_cost=1", "click_cost=0", "swtch_count=25",
	    "bio_count=25", "tio_count=25", "tick_count=25", "click_count=0",
	    "pri_decay_bias=0", "pri_decay_max=0.5", "mingshare=0.5",
	    "maxushare=2", "asyncnice=0.1", "maxusage=1e12",
	    "maxuserpri=5e9", "maxpri=1e10", "high_usage=1",
	    "high_sharepri=0", "default_sys_flags=0" });
	tulmtest::RunOptions xd;
	xd.env = { "LC_ALL=C.UTF-8", "LANGUAGE=xd" };
	Result r = sim.tulmadm({ "show", "-V", "3", "-R" }, xd);
	size_t tail = r.out.find(" Hz units),\n");

	ASSERT_NE(tail, std::string::npos) << r.out;
	EXPECT_EQ(r.out.substr(tail + 12), want);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.status, 0);
}

} // namespace
