/*
 * The decay parameters: half-lives typed as hours, intervals or pairs of
 * seconds, stored as the factors and the bias their formulas give, and the
 * refusals with their messages.
 */
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sim.h"

using tulmtest::Result;
using tulmtest::SimRoot;

namespace {

/* A field's value rounded to eight decimals, as the examples give it. */
std::string
fixed8(const SimRoot &sim, const char *field)
{
	char buf[64];

	snprintf(buf, sizeof buf, "%.8f", std::stod(sim.get(field)));
	return buf;
}

/* A double as limsim prints it. */
std::string
g17(double v)
{
	char buf[64];

	snprintf(buf, sizeof buf, "%.17g", v);
	return buf;
}

struct UsageCase {
	std::string arg;
	double half_life; /* seconds */
	int delta;	  /* in force when the item is handled */
};

TEST(Decay, UsageHalfLivesGiveBothFactors)
{
	const UsageCase cases[] = {
		{ "usagedecay=10", 36000, 4 },
		{ "usagedecay=2.5", 9000, 4 },
		{ "usagedecay=90", 90 * 3600.0, 4 },	/* digits: hours */
		{ "usagedecay=0.5", 1800, 4 },
		{ "usagedecay=10h", 36000, 4 },
		{ "usagedecay=1w2d", 777600, 4 },
		{ "usagedecay=90s", 90, 4 },
		{ "delta=8:usagedecay=10", 36000, 8 },
		{ "usagedecay=10:delta=8", 36000, 4 },
	};
	for (const auto &c : cases) {
		SimRoot sim;
		Result r = sim.tulmadm({ "set", c.arg });
		ASSERT_EQ(r.status, 0) << c.arg << ": " << r.err;
		EXPECT_EQ(sim.get("usage_decay"),
		    g17(pow(0.5, c.delta / c.half_life))) << c.arg;
		EXPECT_EQ(sim.get("usage_decay_tick"),
		    g17(pow(0.5, 1.0 / (100 * c.half_life)))) << c.arg;
	}
}

TEST(Decay, UsageExamplesAndDefaults)
{
	SimRoot sim;

	ASSERT_EQ(sim.tulmadm({ "set", "usagedecay=10" }).status, 0);
	EXPECT_EQ(fixed8(sim, "usage_decay"), "0.99992299");
	EXPECT_EQ(fixed8(sim, "usage_decay_tick"), "0.99999981");

	ASSERT_EQ(sim.tulmadm({ "set", "usagedecay=0" }).status, 0);
	EXPECT_EQ(sim.get("usage_decay"), "0");
	EXPECT_EQ(sim.get("usage_decay_tick"), "0");

	std::string initial = sim.limsim({ "get", "--initial", "usage_decay",
	    "usage_decay_tick" }).out;
	ASSERT_EQ(sim.tulmadm({ "set", "usagedecay" }).status, 0);
	EXPECT_EQ(sim.limsim({ "get", "usage_decay", "usage_decay_tick" }).out,
	    initial);
}

const char INTERVAL_USAGE[] = "Usage: usagedecay{+|-|=}[Nw][Nd][Nh][Nm][Ns]"
			      "  e.g. +12h =1w1d -364d23h59m59s\n";

TEST(Decay, BadUsageHalfLivesShowTheIntervalSyntax)
{
	const std::vector<std::string> cases = {
		"usagedecay=h10",
		"usagedecay=1.2.3",
		"usagedecay=.",
		"usagedecay=1h30",
		"usagedecay=5 m",
		"usagedecay=-5",
		"usagedecay=99999999999s",
		"usagedecay=" + std::string(400, '9'),	/* infinite hours */
		"delta=0:usagedecay=0",			/* 0/0 */
		"usagedecay=\xff",
	};
	SimRoot sim;
	std::string limits = sim.limits();

	for (const auto &arg : cases) {
		Result r = sim.tulmadm({ "set", arg });
		std::string value = arg.substr(arg.rfind('=') + 1);
		EXPECT_EQ(r.err, std::string(INTERVAL_USAGE) +
		    "tulmadm: bad time interval: " + value + "\n") << arg;
		EXPECT_EQ(r.status, 2) << arg;
	}
	EXPECT_EQ(sim.journal(), "");
	EXPECT_EQ(sim.limits(), limits);
}

TEST(Decay, PriorityPairsGiveTheFactorAndTheBias)
{
	const struct {
		const char *arg;
		double n, m;
		const char *bias;
	} cases[] = {
		{ "pridecay=10:100", 10, 100, "275" },
		{ "pridecay=1:14", 1, 14, "1" },
		{ "pridecay=2.5:1e3", 2.5, 1000, "39" },
		{ "pridecay=30:300:delta=7", 30, 300, "884" },
	};
	for (const auto &c : cases) {
		SimRoot sim;
		Result r = sim.tulmadm({ "set", c.arg });
		ASSERT_EQ(r.status, 0) << c.arg << ": " << r.err;
		double p = pow(0.5, 1.0 / c.m), d = pow(0.5, 1.0 / c.n);
		EXPECT_EQ(sim.get("pri_decay_max"), g17(p)) << c.arg;
		EXPECT_EQ(sim.get("pri_decay_bias"),
		    std::to_string(static_cast<unsigned long long>(
			(39 * d - 20 * p) / (p - d)))) << c.arg;
		EXPECT_EQ(sim.get("pri_decay_bias"), c.bias) << c.arg;
	}
	SimRoot sim;
	ASSERT_EQ(sim.tulmadm({ "set", "pridecay=30:300:delta=7" }).status, 0);
	EXPECT_EQ(sim.get("delta"), "7");
	EXPECT_EQ(fixed8(sim, "pri_decay_max"), "0.99769218");
	ASSERT_EQ(sim.tulmadm({ "set", "pridecay=10:100" }).status, 0);
	EXPECT_EQ(fixed8(sim, "pri_decay_max"), "0.99309250");
}

TEST(Decay, PriorityDefaultsComeBack)
{
	SimRoot sim;

	sim.poke({ "pri_decay_max=0.5", "pri_decay_bias=9" });
	ASSERT_EQ(sim.tulmadm({ "set", "pridecay" }).status, 0);
	EXPECT_EQ(sim.limsim({ "get", "pri_decay_max", "pri_decay_bias" }).out,
	    sim.limsim({ "get", "--initial", "pri_decay_max",
	    "pri_decay_bias" }).out);
}

TEST(Decay, BadPriorityPairs)
{
	const char *expects = "pridecay expects ``seconds:seconds'' as an "
			      "argument\n";
	const char *longer = "The decay half-life for max-nice processes "
			     "should be longer than the one for normal-nice "
			     "processes\n";
	const struct {
		const char *arg;
		const char *err;
	} cases[] = {
		{ "pridecay=10", expects },
		{ "pridecay=.5:10", expects },
		{ "pridecay=10 :100", expects },
		{ "pridecay=10:100s", expects },
		{ "pridecay=30:delta=4", expects },
		{ "pridecay=x:1", expects },
		{ "pridecay=\xff", expects },
		{ "pridecay=0:10", "The decay half-life for normal-nice "
		    "processes should be a positive number of seconds\n" },
		{ "pridecay=5:0", "The decay half-life for max-nice processes "
		    "should be a positive number of seconds\n" },
		{ "pridecay=5:-3", "The decay half-life for max-nice processes "
		    "should be a positive number of seconds\n" },
		{ "pridecay=5:nan", "The decay half-life for max-nice processes "
		    "should be a positive number of seconds\n" },
		{ "pridecay=100:10", longer },
		{ "pridecay=10:10", longer },
		/* factors that double precision cannot tell apart */
		{ "pridecay=1e17:2e17", longer },
		{ "pridecay=1:15", "The maximum pridecay half-life should be less "
		    "than 14.2067 for a normal pridecay half-life of 1\n" },
		{ "pridecay=0.5:2", "The maximum pridecay half-life should be "
		    "less than 0.93424 for a normal pridecay half-life of "
		    "0.5\n" },
	};
	SimRoot sim;
	std::string limits = sim.limits();

	for (const auto &c : cases) {
		Result r = sim.tulmadm({ "set", c.arg });
		EXPECT_EQ(r.err, std::string("tulmadm: ") + c.err) << c.arg;
		EXPECT_EQ(r.status, 2) << c.arg;
	}
	EXPECT_EQ(sim.journal(), "");
	EXPECT_EQ(sim.limits(), limits);
}

} // namespace
