/*
 * limsim as an operator uses it: booting, halting, reading and poking the
 * structure, injecting faults, and its refusals of bad input.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sim.h"

using tulmtest::Result;
using tulmtest::SimRoot;

namespace {

TEST(Limsim, BootMakesAPlausibleIdenticalPair)
{
	SimRoot sim;

	EXPECT_EQ(sim.limits(), sim.read("kernel/initial"));
	EXPECT_EQ(sim.get("flags"), "35");
	EXPECT_EQ(sim.get("delta"), "4");
	EXPECT_EQ(sim.get("hz"), "100");
	EXPECT_EQ(sim.get("idle_uid"), "900");
	EXPECT_EQ(sim.get("lost_uid"), "901");
	EXPECT_TRUE(sim.exists("var/tulm/tulmDB"));
	EXPECT_NE(sim.read("etc/limconf"), "");
	EXPECT_FALSE(sim.exists("kernel/database"));
	EXPECT_EQ(sim.journal(), "");
}

TEST(Limsim, BootWithoutTheUsersGivesUidZero)
{
	SimRoot sim(nullptr, "root:x:0:0::/:/bin/sh\n");

	EXPECT_EQ(sim.get("idle_uid"), "0");
	EXPECT_EQ(sim.get("lost_uid"), "0");
}

TEST(Limsim, BootRefusesABootedRootUnlessForced)
{
	SimRoot sim;

	sim.poke({ "delta=9" });
	sim.write("etc/limconf", "attr x 1\n");
	sim.fail("124", "EIO");
	Result r = sim.limsim({ "boot" });
	EXPECT_EQ(r.status, 2);
	EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
	EXPECT_EQ(sim.get("delta"), "9");

	r = sim.limsim({ "boot", "--force" });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(sim.get("delta"), "4");
	EXPECT_FALSE(sim.exists("kernel/faults"));
	EXPECT_NE(sim.read("etc/limconf"), "attr x 1\n");
}

TEST(Limsim, HaltIsIdempotent)
{
	SimRoot sim;

	EXPECT_EQ(sim.limsim({ "halt" }).status, 0);
	EXPECT_FALSE(sim.exists("kernel/limits"));
	EXPECT_EQ(sim.limsim({ "halt" }).status, 0);
	Result r = sim.limsim({ "get", "delta" });
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.out, "");
	EXPECT_NE(r.err, "");
	EXPECT_EQ(sim.limsim({ "get", "--initial", "delta" }).out, "delta = 4\n");
}

TEST(Limsim, GetPrintsEveryFieldInOffsetOrder)
{
	SimRoot sim;
	Result r = sim.limsim({ "get" });

	ASSERT_EQ(r.status, 0);
	EXPECT_EQ(r.out.substr(0, 30), "flags = 35\ndelta = 4\nmaxusers ");
	EXPECT_NE(r.out.find("\nlnodes_replaced = 0\n"), std::string::npos);
	EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 36);
	r = sim.limsim({ "get", "hz", "delta" });
	EXPECT_EQ(r.out, "hz = 100\ndelta = 4\n");
}

TEST(Limsim, PokeTakesTheFormsGetPrints)
{
	SimRoot sim;
	const struct {
		const char *assign;
		const char *want; /* as get prints it */
	} cases[] = {
		{ "delta=65535", "65535" },
		{ "hz=-32768", "-32768" },
		{ "default_sys_flags=4294967295", "4294967295" },
		{ "flags=4294967295", "4294967279" }, /* fileopen: the record */
		{ "pri_decay_bias=18446744073709551615", "18446744073709551615" },
		{ "pri_decay_bias=9223372036854775809", "9223372036854775809" },
		{ "maxpri=nan", "nan" },
		{ "maxusage=-inf", "-inf" },
		{ "maxushare=0.10000000000000001", "0.10000000000000001" },
		{ "usage_decay=1e-300", "1e-300" },
		{ "mingshare=4.9406564584124654e-324", /* subnormal */
		    "4.9406564584124654e-324" },
		{ "usage_decay_tick=0.99999999999999989", "0.99999999999999989" },
	};
	for (const auto &c : cases) {
		std::string a = c.assign;
		sim.poke({ a });
		EXPECT_EQ(sim.get(a.substr(0, a.find('='))), c.want) << a;
	}
}

TEST(Limsim, BadInputChangesNothing)
{
	SimRoot sim;
	std::string before = sim.limits();
	const std::vector<std::vector<std::string>> cases = {
		{},
		{ "reboot" },
		{ "get", "nosuchfield" },
		{ "poke" },
		{ "poke", "delta" },
		{ "poke", "delta=65536" },
		{ "poke", "delta=-1" },
		{ "poke", "delta=5", "hz=32768" }, /* all or nothing */
		{ "poke", "hz=-32769" },
		{ "poke", "flags=4294967296" },
		{ "poke", "pri_decay_bias=18446744073709551616" },
		{ "poke", "delta=0x10" },
		{ "poke", "delta= 5" },
		{ "poke", "maxpri=1e999" },
		{ "poke", "maxpri=1e-400" },
		{ "poke", "maxpri=" },
		{ "poke", "reserved_4=1" },
		{ "fail", "124" },
		{ "fail", "124", "ENOTANERRNO" },
		{ "fail", "999", "EIO" },
		{ "boot", "--forse" },
		{ "log", "x" },
	};
	for (const auto &args : cases) {
		Result r = sim.limsim(args);
		std::string shown = args.empty() ? "(none)" : args[0] + " ...";
		EXPECT_EQ(r.status, 2) << shown;
		EXPECT_NE(r.err, "") << shown;
		EXPECT_EQ(r.out, "") << shown;
		EXPECT_FALSE(r.signaled);
	}
	EXPECT_EQ(sim.limits(), before);
	EXPECT_FALSE(sim.exists("kernel/faults"));
	EXPECT_EQ(sim.journal(), "");
}

/* fail replaces the line the kernel would read, however it was written. */
TEST(Limsim, FailReplacesAHandWrittenLine)
{
	SimRoot sim;

	sim.write("kernel/faults", "# by hand\n  124 EIO # old\n");
	sim.fail("124", "EPERM");
	EXPECT_EQ(sim.read("kernel/faults"), "# by hand\n124 EPERM\n");
	Result r = sim.tulmadm({ "set", "delta=5" });
	EXPECT_EQ(r.err, "tulmadm: Can't set kernel limits structure.  Reason: "
	    "Operation not permitted\n");
	EXPECT_EQ(r.status, 2);
}

TEST(Limsim, NoRootRefusesGetAndPoke)
{
	SimRoot sim(nullptr, tulmtest::DEFAULT_PASSWD, false);

	EXPECT_EQ(sim.limsim({ "get" }).status, 2);
	EXPECT_EQ(sim.limsim({ "poke", "delta=1" }).status, 2);
	EXPECT_EQ(sim.limsim({ "fail", "124", "EIO" }).status, 2);
	EXPECT_EQ(sim.limsim({ "log" }).status, 0);
	EXPECT_FALSE(sim.exists("kernel"));
}

TEST(Limsim, LogPrintsTheJournal)
{
	SimRoot sim;

	EXPECT_EQ(sim.limsim({ "log" }).out, "");
	sim.tulmadm({ "set", "idle=bob" });
	Result r = sim.limsim({ "log" });
	EXPECT_EQ(r.out.substr(0, 14), "130 1000\n124 0");
	EXPECT_EQ(r.out, sim.journal());
}

/* Twenty pokes at once on twenty fields: the lock loses none of them. */
TEST(Limsim, ConcurrentPokesAllTakeEffect)
{
	SimRoot sim;
	const char *fields[] = { "delta", "maxusers", "swtch_cost", "bio_cost",
		"tio_cost", "tick_cost", "click_cost", "pri_decay_bias",
		"default_sys_flags", "lnode_count", "hz", "lost_uid", "idle_uid",
		"active_users", "active_groups", "swtch_count", "bio_count",
		"tio_count", "tick_count", "click_count" };
	std::vector<std::vector<std::string>> pokes;

	for (const char *f : fields)
		pokes.push_back({ "limsim", "poke", std::string(f) + "=77" });
	sim.run_all_at_once(pokes);
	for (const char *f : fields)
		EXPECT_EQ(sim.get(f), "77") << f;
}

} // namespace
