/*
 * Golden reports of three kernel states at every level, with and without
 * -R, and the report of the default and initial copies and after a verbose
 * set.
 */
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "expect.h"
#include "sim.h"

using disptest::Kernel;
using disptest::report;
using disptest::show_args;
using tulmtest::Result;
using tulmtest::SimRoot;

namespace {

const std::string CONTINUED(24, ' '); /* under "Default system flags =  " */

/* Users present, a half-life of one hour, both high values, six flags. */
const Kernel USERS = {
	.flags = 0x20 | 0x01 | 0x08 | 0x10 | 0x80 | 0x40 | 0x8000,
	.active_users = 7, .active_groups = 3,
	.usage_decay = pow(0.5, 4 / 3600.0),
	.usage_decay_tick = pow(0.5, 1 / 360000.0),
	.count = { 1000, 250, 333, 5000, 7 },
	.pri_decay_max = pow(0.5, 0.01),
	.high_usage = 123456.789, .high_sharepri = 9.87e8,
	.cache_hits_valid = 12, .cache_hits_invalid = 3,
	.cache_misses = UINT64_MAX, .lnodes_replaced = 42,
	/* slots 1 set, 2 clear, 3 group, 4 set, 5 inherit, 6 set: not what
	 * the configuration says, the report shows the structure's word */
	.default_sys_flags = 0x11E4,
	.idle_uid = 1000, .lost_uid = 1001,
};

/* Skipped entries (an attribute, word 1, slot 0) do not count as names. */
const char USERS_LIMCONF[] = "accrue 60\n"
			     "flag flag.nologin 1 clear\n"
			     "attr cpu.limit 1\n"
			     "flag flag.rlimit 2 set\n"
			     "flag flag.word1 3 set 1\n"
			     "flag flag.share 3 inherit\n"
			     "flag flag.zero 0 set\n"
			     "flag flag.admin 4 group\n"
			     "flag flag.audit 5 set\n"
			     "flag quota 6 set\n";
const std::string USERS_LIST = "+NOLOGIN, -rlimit, -share, +ADMIN, \n" +
    CONTINUED + "-audit, +QUOTA";

/*
 * uid 0 as idle and lost, one second under an hour, no charges, high values
 * zero, B + 20 and B + 39 wrapped past 2^64 (to 10 and 29), no listed flag.
 */
const Kernel EDGES = {
	.flags = 0x20,
	.maxusers = 0, .lnode_count = 0,
	.usage_decay = pow(0.5, 4 / 3599.0),
	.usage_decay_tick = pow(0.5, 1 / 359900.0),
	.pri_decay_bias = UINT64_MAX - 9, .pri_decay_max = 0.75,
	.mingshare = 0, .maxushare = 0, .asyncnice = 0,
	.maxusage = 0, .maxuserpri = 0, .maxpri = 0,
	.idle_uid = 0, .lost_uid = 0,
};

const char EDGES_LIMCONF[] = "attr cpu.limit 4033\n"
			     "flag flag.word1 3 set 1\n"
			     "flag flag.zero 0 set\n";

/*
 * Uids without users, zero usage decay, NaN and infinities, extreme
 * counters, B below 2^63 with B + 39 above it, slots 16 and up.
 */
const Kernel ODDITIES = {
	.flags = 0x20 | 0x02 | 0x04,
	.maxusers = 65535, .active_users = 65535, .active_groups = 1,
	.lnode_count = -5, .hz = -1,
	.usage_decay = 0, .usage_decay_tick = NAN,
	.cost = { UINT32_MAX, 1, 1, 1, 0 },
	.count = { UINT64_MAX, 1, 1, 1, UINT64_MAX },
	.pri_decay_bias = (uint64_t{ 1 } << 63) - 10, .pri_decay_max = 0.99,
	.mingshare = NAN, .maxushare = -INFINITY, .asyncnice = INFINITY,
	.maxusage = -0.0, .maxuserpri = 1e300, .maxpri = -1e-300,
	.high_usage = NAN,
	.cache_hits_invalid = 1, .cache_misses = 2, .lnodes_replaced = 3,
	/*
	 * slots 0, 1 and 15 set: a shift by 32 or more that the hardware
	 * masks would find one of them for slots 16, 31 and 255
	 */
	.default_sys_flags = 0x40000005,
	.idle_uid = 4242, .lost_uid = 77777,
};

const char ODDITIES_LIMCONF[] =
    "flag flag.low 15 set\n"	/* the last field of the word */
    "flag flag.s16 16 set\n"	/* a shift by 32 */
    "flag flagship 31 group\n"	/* no prefix to skip; a shift by 62 */
    "flag flag.s255 255 set\n"	/* a shift by 510 */
    "flag flag.one 1 clear\n";	/* the fifth name opens a line */
const std::string ODDITIES_LIST = "+LOW, -s16, -flagship, -s255, \n" +
    CONTINUED + "+ONE";

struct State {
	const char *name;
	const Kernel *kernel;
	const char *limconf;
	std::string default_flags;
	/* written out by hand; the level 3 report under -R must hold each */
	std::vector<std::string> fragments;
};

const State states[] = {
	{ "users", &USERS, USERS_LIMCONF, USERS_LIST,
	    { "Scheduling flags = +SHARE, -limits, -adjgroups, +LIMSHARE, "
	      "+FILEOPEN, +SETUID\nIdle lnode = bob\nLost lnode = alice\n\n",
		"half-life = 1.0 hours,\n",
		"Charge:            7%           16%           11%"
		"           66%            0%\n",
		"Cache misses                       = 18446744073709551615\n" } },
	{ "edges", &EDGES, EDGES_LIMCONF, "",
	    { "\nIdle lnode = root\nLost lnode = NONEXISTENT\n\n",
		"half-life = 3599.0 seconds,\n",
		"Charge:            0%            0%            0%"
		"            0%            0%\n",
		"average priority (nice   0) 0.2586 (half-life   0.5 seconds)\n",
		"Max. value for idle p_sharepri     = 0.000e+00\n\n"
		"Cache hits on valid lnodes ",
		"\nDefault system flags =  \n" } },
	{ "oddities", &ODDITIES, ODDITIES_LIMCONF, ODDITIES_LIST,
	    { "\nIdle lnode = 4242\nLost lnode = 77777\n\n",
		"half-life = 0.0 seconds,\n\t(0.000000000000 - 4 second units, "
		"nan - -1 Hz units),\n",
		"number of configured lnodes = -5\n",
		"Charge:          100%            0%            0%"
		"            0%            0%\n",
		"   high priority (nice -20) 0.9900 ",
		"Minimum group share factor         = nan\n",
		"High value of current normal usage = nan\n"
		"High value of current p_sharepri   = 0.000e+00\n\n" } },
};

/* A root holding the state, the database open when its flags say so. */
void
load(const SimRoot &sim, const Kernel &k)
{
	if (k.flags & 0x10) {
		ASSERT_EQ(sim.tulmadm({ "set", "fileopen=y" }).status, 0);
	}
	sim.poke(disptest::pokes(k));
}

TEST(Report, GoldenAtEveryLevel)
{
	for (const auto &st : states) {
		SimRoot sim(st.limconf);
		load(sim, *st.kernel);
		/* a report writes nothing back */
		const std::string journal = sim.journal();
		for (int level = 0; level <= 3; level++) {
			for (bool revealed : { false, true }) {
				Result r = sim.tulmadm(show_args(level, revealed));
				std::string want = report(*st.kernel, level,
				    revealed, st.default_flags);
				EXPECT_EQ(r.out, want) << st.name << " level "
						       << level << " -R "
						       << revealed;
				EXPECT_EQ(r.err, "") << st.name;
				EXPECT_EQ(r.status, 0) << st.name;
				EXPECT_EQ(sim.journal(), journal) << st.name;
				if (level < 3 || !revealed)
					continue;
				for (const auto &f : st.fragments)
					EXPECT_NE(r.out.find(f), std::string::npos)
					    << st.name << " lacks:\n" << f;
			}
		}
	}
}

TEST(Report, LevelZeroAndOneEndAfterTheHalfLife)
{
	SimRoot sim;
	Result quiet = sim.tulmadm({ "show" });
	Result v = sim.tulmadm({ "show", "-v" });
	Result v1 = sim.tulmadm({ "show", "-V", "1" });

	EXPECT_EQ(quiet.out, v.out);
	EXPECT_EQ(quiet.out, v1.out);
	EXPECT_EQ(quiet.out.substr(quiet.out.size() - 12), " Hz units),\n");
}

/* -i shows the initial structure as it is, -d the defaults built on it. */
TEST(Report, DefaultAndInitialCopies)
{
	SimRoot sim(ODDITIES_LIMCONF);
	std::vector<std::string> initial = disptest::pokes(ODDITIES);
	Kernel defaults = ODDITIES;

	initial.insert(initial.begin(), "--initial");
	sim.poke(initial);
	sim.poke(disptest::pokes(EDGES));
	defaults.flags |= 0x3F;
	defaults.idle_uid = 900;
	defaults.lost_uid = 901;
	for (bool revealed : { false, true }) {
		std::vector<std::string> args = show_args(3, revealed);
		args.push_back("-i");
		EXPECT_EQ(sim.tulmadm(args).out,
		    report(ODDITIES, 3, revealed, ODDITIES_LIST));
		args.back() = "-d";
		EXPECT_EQ(sim.tulmadm(args).out,
		    report(defaults, 3, revealed, ODDITIES_LIST));
	}
	EXPECT_EQ(sim.tulmadm({ "show" }).out, report(EDGES, 0, false, ""));
	EXPECT_EQ(sim.journal(), "");
}

/* The report after set shows the edited copy of the program. */
TEST(Report, AfterAVerboseSet)
{
	SimRoot sim(USERS_LIMCONF);
	Kernel k = USERS;

	load(sim, USERS);
	Result r = sim.tulmadm({ "set", "-v", "delta=5" });
	k.delta = 5;
	EXPECT_EQ(r.out, report(k, 1, false, ""));
	EXPECT_NE(r.out.find("- 5 second units"), std::string::npos);
	EXPECT_EQ(r.status, 0) << r.err;

	/* usagedecay takes delta 5, the report then shows delta 8 */
	r = sim.tulmadm({ "set", "-V", "2", "-R",
	    "usagedecay=1:delta=8:lost=bob" });
	k.usage_decay = pow(0.5, 5 / 3600.0);
	k.usage_decay_tick = pow(0.5, 1 / 360000.0);
	k.delta = 8;
	k.lost_uid = 1000;
	EXPECT_EQ(r.out, report(k, 2, true, USERS_LIST));
	EXPECT_NE(r.out.find("half-life = 1.6 hours,\n"), std::string::npos);
	EXPECT_EQ(r.status, 0) << r.err;
}

} // namespace
