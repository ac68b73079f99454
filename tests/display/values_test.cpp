/*
 * Single sections of the report over tables of values, expected texts
 * written out: the usage half-life and its unit, the charge percentages,
 * and the default flag list of configurations the library may hold.
 */
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "expect.h"
#include "sim.h"

using tulmtest::Result;
using tulmtest::SimRoot;

namespace {

/* The report's text from the first line that begins with text. */
std::string
from_line(const std::string &out, const std::string &text)
{
	size_t at = out.find("\n" + text);

	return at == std::string::npos ? "(missing) " + out : out.substr(at + 1);
}

TEST(Values, UsageHalfLifeAndItsUnit)
{
	const struct {
		const char *decay;
		const char *delta;
		const char *shown;
	} cases[] = {
		{ "0.5", "3600", "1.0 hours" },	    /* exactly one hour */
		{ "0.5", "3599", "3599.0 seconds" }, /* one second less */
		{ "0.25", "7200", "1.0 hours" },
		{ "0.5", "65535", "18.2 hours" },
		{ "0.5", "0", "0.0 seconds" },
		{ "2", "3600", "-3600.0 seconds" },
		{ "nan", "4", "nan hours" },
		{ "0", "4", "0.0 seconds" },
		{ "1", "4", "-inf seconds" },
		{ "inf", "4", "-0.0 seconds" },
	};
	SimRoot sim;

	for (const auto &c : cases) {
		sim.poke({ std::string("usage_decay=") + c.decay,
		    std::string("delta=") + c.delta, "usage_decay_tick=0.25",
		    "hz=100" });
		double decay = std::stod(c.decay);
		Result r = sim.tulmadm({ "show" });
		EXPECT_EQ(from_line(r.out, "Usage decay"),
		    std::string("Usage decay rate half-life = ") + c.shown +
			",\n" +
			disptest::fmt("\t(%.12f - %s second units, "
				      "0.250000000000 - 100 Hz units),\n",
			    decay, c.delta)) << c.decay << " " << c.delta;
		EXPECT_EQ(r.status, 0);
	}
}

/* Each cell " %12.0f%%", written for whole percentages. */
std::string
charge_row(const std::vector<int> &percent)
{
	std::string s = "Charge:";

	for (int p : percent) {
		std::string n = std::to_string(p) + "%";
		s += std::string(14 - n.size(), ' ') + n;
	}
	return s + "\n";
}

TEST(Values, ChargePercentages)
{
	const struct {
		const char *name;
		std::vector<std::string> pokes;
		std::vector<int> percent;
	} cases[] = {
		/* rounded one by one, so they need not add up to 100 */
		{ "thirds", { "swtch_cost=1", "bio_cost=1", "tio_cost=1",
		    "tick_cost=0", "click_cost=0", "swtch_count=1",
		    "bio_count=1", "tio_count=1", "tick_count=5",
		    "click_count=0" }, { 33, 33, 33, 0, 0 } },
		{ "no costs", { "swtch_cost=0", "bio_cost=0", "tio_cost=0",
		    "tick_cost=0", "click_cost=0", "swtch_count=1",
		    "bio_count=2", "tio_count=3", "tick_count=4",
		    "click_count=5" }, { 0, 0, 0, 0, 0 } },
		{ "click only", { "swtch_cost=1", "bio_cost=1", "tio_cost=1",
		    "tick_cost=1", "click_cost=4294967295", "swtch_count=0",
		    "bio_count=0", "tio_count=0", "tick_count=0",
		    "click_count=18446744073709551615" }, { 0, 0, 0, 0, 100 } },
		/*
		 * a total started at swtch (2^60) drops the three hundreds;
		 * summed first they lift it enough to put swtch just under
		 * 99.5%, which the other order rounds up to 100%
		 */
		{ "summed bio first", { "swtch_cost=1", "bio_cost=1",
		    "tio_cost=1", "tick_cost=1", "click_cost=1",
		    "swtch_count=1152921504606846976", "bio_count=100",
		    "tio_count=100", "tick_count=100",
		    "click_count=5793575400034177" }, { 99, 0, 0, 0, 0 } },
	};

	for (const auto &c : cases) {
		SimRoot sim;
		sim.poke(c.pokes);
		Result r = sim.tulmadm({ "show", "-R" });
		EXPECT_EQ(from_line(r.out, "Charge:"), charge_row(c.percent))
		    << c.name;
	}
}

TEST(Values, ChargesNeedRevealedOrImplementedClasses)
{
	SimRoot sim;

	for (const char *level : { "1", "2", "3" }) {
		Result r = sim.tulmadm({ "show", "-V", level });
		EXPECT_EQ(r.out.find("Charge:"), std::string::npos) << level;
		EXPECT_EQ(r.out.find("swtch"), std::string::npos) << level;
	}
	Result r = sim.tulmadm({ "show", "-V", "2", "-R" });
	EXPECT_NE(from_line(r.out, " Costs:"), from_line(r.out, "Counts:"));
	EXPECT_EQ(from_line(r.out, "Counts:").substr(0, 8), "Counts: ");
	r = sim.tulmadm({ "show", "-v", "-R" });
	EXPECT_EQ(r.out.find("Costs:"), std::string::npos);
}

/*
 * The list shows what the library's quiet load found; the report reads no
 * configuration of its own, so a bad one prints no warning either.
 */
TEST(Values, DefaultFlagListFromTheLibrary)
{
	const std::string more(24, ' ');
	const struct {
		const char *name;
		const char *limconf; /* null: no etc/limconf at all */
		bool fault;
		std::string list;
	} cases[] = {
		{ "empty", "", false, "" },
		{ "absent", nullptr, false, "" },
		{ "attributes only", "attr a 1\nattr b 4033\n", false, "" },
		{ "malformed", "flag flag.a 1 set\nbogus 1\n", false, "" },
		{ "unreadable", "flag flag.a 1 set\n", true, "" },
		{ "four", "flag flag.a 1 set\nflag flag.b 2 set\n"
		    "flag flag.c 3 set\nflag flag.d 4 set\n", false,
		    "+A, -b, -c, -d" },
		/* only lower-case bytes of the locale are raised, when set */
		{ "mixed bytes", "flag flag.Größe_9 1 set\nflag Größe_9 2 set\n",
		    false, "+GRößE_9, -Größe_9" },
		{ "nine", "flag flag.a 1 set\nflag b 2 set\nflag flag.c 3 set\n"
		    "flag flag.d 4 set\nflag flag.e 5 set\nflag flag.f 6 set\n"
		    "flag flag.g 7 set\nflag flag.h 8 set\nflag Flag.i 9 set\n",
		    false,
		    "+A, -b, -c, -d, \n" + more + "-e, -f, -g, +H, \n" + more +
			"-Flag.i" },
	};

	for (const auto &c : cases) {
		SimRoot sim(c.limconf);
		if (c.limconf == nullptr)
			std::remove((sim.root + "/etc/limconf").c_str());
		if (c.fault)
			sim.fail("config", "EIO");
		/* slots 1 and 8 set */
		sim.poke({ "default_sys_flags=65540" });
		Result r = sim.tulmadm({ "show", "-V", "2" });
		EXPECT_EQ(from_line(r.out, "Default"),
		    "Default system flags =  " + c.list + "\n") << c.name;
		EXPECT_EQ(r.err, "") << c.name;
		EXPECT_EQ(r.status, 0) << c.name;
	}
}

} // namespace
