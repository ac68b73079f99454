/*
 * Whole reports written out by hand from the report's rules, not from its
 * output: beside the goldens, which a second rendering computes and which
 * would share a mistake of the first, these hold the text itself for a
 * few states at levels 0, 2 and 3, with and without -R.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sim.h"

using tulmtest::Result;
using tulmtest::SimRoot;

namespace {

/* Every field the report prints, so that none comes from the boot. */
const std::vector<std::string> BASE = {
	"flags=35", "delta=4", "maxusers=100", "maxpri=1e10",
	"maxuserpri=5e9", "maxusage=1e12", "usage_decay=0.5",
	"usage_decay_tick=0.25", "swtch_cost=1", "bio_cost=10", "tio_cost=5",
	"tick_cost=2", "click_cost=0", "pri_decay_bias=1", "pri_decay_max=0.5",
	"maxushare=2", "mingshare=0.5", "asyncnice=0.1", "default_sys_flags=0",
	"lnode_count=64", "hz=100", "lost_uid=901", "idle_uid=900",
	"active_users=0", "active_groups=0", "high_sharepri=0", "high_usage=0",
	"swtch_count=0", "bio_count=0", "tio_count=0", "tick_count=0",
	"click_count=0", "cache_hits_valid=0", "cache_hits_invalid=0",
	"cache_misses=0", "lnodes_replaced=0",
};

/* Five listed flags, one without the prefix; three entries not listed. */
const char FIVE_FLAGS[] = "flag flag.a 1 set\n"
			  "attr cpu.limit 7\n"
			  "flag quota 2 clear\n"
			  "flag flag.word 3 set 1\n"
			  "flag flag.c 3 group\n"
			  "flag flag.zero 0 set\n"
			  "flag flag.d 4 inherit\n"
			  "flag flag.e 5 set\n";

const struct Case {
	const char *name;
	const char *limconf;
	bool database; /* opened before the pokes, for +FILEOPEN */
	std::vector<std::string> pokes; /* over BASE */
	std::vector<std::string> args;
	const char *want;
} cases[] = {
	/*
	 * Level 0: the flags in bit order, the owners by name, a half-life
	 * of delta itself, 4 seconds; no charges without -R.
	 */
	{ "level 0", nullptr, false, { "flags=37" }, { "show" },
	    "Scheduling flags = +SHARE, -limits, +ADJGROUPS, -limshare, -fileopen\n"
	    "Idle lnode = tulmidle\n"
	    "Lost lnode = tulmlost\n"
	    "\n"
	    "Usage decay rate half-life = 4.0 seconds,\n"
	    "\t(0.500000000000 - 4 second units, 0.250000000000 - 100 Hz units),\n" },
	/*
	 * Level 2 under -R: setuid at the end without a line break, an
	 * idle uid without a user, no lost lnode, exactly one hour, a
	 * signed lnode count, every class of the charges table (a total of
	 * 200: 12.5% rounds to even), B 1 giving 0.5 x 1/40 and 0.5 x 21/40,
	 * no high values, and an empty configuration.
	 */
	{ "level 2 revealed", "", false,
	    { "flags=162", "delta=3600", "active_users=12", "active_groups=2",
		"lnode_count=-1", "hz=50", "usage_decay_tick=0.125",
		"idle_uid=4242", "lost_uid=0", "swtch_cost=1", "bio_cost=3",
		"tio_cost=4", "tick_cost=0", "click_cost=7", "swtch_count=25",
		"bio_count=25", "tio_count=25", "tick_count=999" },
	    { "show", "-V", "2", "-R" },
	    "Scheduling flags = -share, +LIMITS, -adjgroups, -limshare, -fileopen, +SETUID\n"
	    "Idle lnode = 4242\n"
	    "Lost lnode = NONEXISTENT\n"
	    "\n"
	    "Usage decay rate half-life = 1.0 hours,\n"
	    "\t(0.500000000000 - 3600 second units, 0.125000000000 - 50 Hz units),\n"
	    "\n"
	    "max. users                  = 100\n"
	    "active users                = 12\n"
	    "active groups               = 2\n"
	    "scheduler run rate          = 3600 seconds\n"
	    "number of configured lnodes = -1\n"
	    "\n"
	    "                swtch           bio           tio          tick         click\n"
	    "Charge:           12%           38%           50%            0%            0%\n"
	    " Costs:             1             3             4             0             7\n"
	    "Counts:            25            25            25           999             0\n"
	    "\n"
	    "Process priority decay rate biased by \"nice\":-\n"
	    "   high priority (nice -20) 0.0125 (half-life   0.2 seconds)\n"
	    "average priority (nice   0) 0.2625 (half-life   0.5 seconds)\n"
	    "    low priority (nice  19) 0.5000 (half-life   1.0 seconds)\n"
	    "\n"
	    "Minimum group share factor         = 0.500\n"
	    "Maximum user share factor          = 2.000\n"
	    "Async-nice share factor            = 1.000e-01\n"
	    "\n"
	    "Max. value for normal usage        = 1.000e+12\n"
	    "Max. value for normal p_sharepri   = 5.000e+09\n"
	    "Max. value for idle p_sharepri     = 1.000e+10\n"
	    "\n"
	    "Default system flags =  \n" },
	/*
	 * Level 3: the database open, a bit no mode names, uid 0 and a user
	 * named by digits, a quarter of an hour in seconds, NaN, B + 39
	 * wrapped to 0 (nice 19 is still the field), a NaN high value that
	 * shows its block, the largest counter, and five listed flags of
	 * which the fifth opens a line.
	 */
	{ "level 3", FIVE_FLAGS, true,
	    { "flags=123", "delta=1800", "maxusers=0", "active_users=65535",
		"active_groups=1", "lnode_count=32767", "hz=1000",
		"usage_decay=0.25", "usage_decay_tick=nan", "idle_uid=0",
		"lost_uid=2000", "pri_decay_bias=18446744073709551577",
		"pri_decay_max=0.75", "mingshare=0", "maxushare=1.5",
		"asyncnice=0.002", "maxusage=123456789", "maxuserpri=0",
		"maxpri=250", "high_usage=nan", "cache_hits_valid="
		"18446744073709551615", "cache_misses=42", "lnodes_replaced=7",
		"default_sys_flags=1252" },
	    { "show", "-V", "3" },
	    "Scheduling flags = +SHARE, +LIMITS, -adjgroups, +LIMSHARE, +FILEOPEN\n"
	    "Idle lnode = root\n"
	    "Lost lnode = 1234\n"
	    "\n"
	    "Usage decay rate half-life = 900.0 seconds,\n"
	    "\t(0.250000000000 - 1800 second units, nan - 1000 Hz units),\n"
	    "\n"
	    "max. users                  = 0\n"
	    "active users                = 65535\n"
	    "active groups               = 1\n"
	    "scheduler run rate          = 1800 seconds\n"
	    "number of configured lnodes = 32767\n"
	    "\n"
	    "Process priority decay rate biased by \"nice\":-\n"
	    "   high priority (nice -20) inf (half-life  -0.0 seconds)\n"
	    "average priority (nice   0) inf (half-life  -0.0 seconds)\n"
	    "    low priority (nice  19) 0.7500 (half-life   2.4 seconds)\n"
	    "\n"
	    "Minimum group share factor         = 0.000\n"
	    "Maximum user share factor          = 1.500\n"
	    "Async-nice share factor            = 2.000e-03\n"
	    "\n"
	    "Max. value for normal usage        = 1.235e+08\n"
	    "Max. value for normal p_sharepri   = 0.000e+00\n"
	    "Max. value for idle p_sharepri     = 2.500e+02\n"
	    "\n"
	    "High value of current normal usage = nan\n"
	    "High value of current p_sharepri   = 0.000e+00\n"
	    "\n"
	    "Cache hits on valid lnodes         = 18446744073709551615\n"
	    "Cache hits on invalid lnodes       = 0\n"
	    "Cache misses                       = 42\n"
	    "Number of lnodes replaced          = 7\n"
	    "\n"
	    "Default system flags =  +A, -quota, -c, -d, \n"
	    "                        +E\n" },
};

TEST(Literal, ReportsWrittenOutByHand)
{
	for (const Case &c : cases) {
		SimRoot sim(c.limconf);
		if (c.database) {
			ASSERT_EQ(sim.tulmadm({ "set", "fileopen=y" }).status, 0);
		}
		sim.poke(BASE);
		sim.poke(c.pokes);
		Result r = sim.tulmadm(c.args);
		EXPECT_EQ(r.out, c.want) << c.name;
		EXPECT_EQ(r.err, "") << c.name;
		EXPECT_EQ(r.status, 0) << c.name;
	}
}

} // namespace
