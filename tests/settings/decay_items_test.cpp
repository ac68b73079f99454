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

/* delta and hz as the kernel holds them before each item */
TEST(Decay, UsageHalfLivesGiveBothFactors)
{
	const UsageCase cases[] = {
		{ "usagedecay=10", 36000, 8 },
		{ "usagedecay=2.5", 9000, 8 },
		{ "usagedecay=90", 90 * 3600.0, 8 },	/* digits: hours */
		{ "usagedecay=0.5", 1800, 8 },
		{ "usagedecay=10h", 36000, 8 },
		{ "usagedecay=1w2d", 777600, 8 },
		{ "usagedecay=90s", 90, 8 },
		/* delta is read as it stands when the item comes */
		{ "delta=4:usagedecay=10", 36000, 4 },
		{ "usagedecay=10:delta=4", 36000, 8 },
	};
	for (const auto &c : cases) {
		SimRoot sim;
		sim.poke({ "delta=8", "hz=250" });
		Result r = sim.tulmadm({ "set", c.arg });
		ASSERT_EQ(r.status, 0) << c.arg << ": " << r.err;
		EXPECT_EQ(sim.get("usage_decay"),
		    g17(pow(0.5, c.delta / c.half_life))) << c.arg;
		EXPECT_EQ(sim.get("usage_decay_tick"),
		    g17(pow(0.5, 1.0 / (250 * c.half_life)))) << c.arg;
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

struct Refusal {
	std::string arg;
	std::string message; /* after the command's name */
};

/*
 * Each item refused with what goes before the message (a usage, or
 * nothing) and the message, and nothing sent to the kernel.
 */
void
expect_refused(const std::vector<Refusal> &rows, const std::string &before)
{
	SimRoot sim;
	std::string limits = sim.limits();

	for (const auto &row : rows) {
		Result r = sim.tulmadm({ "set", row.arg });
		SCOPED_TRACE(row.arg);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, before + "tulmadm: " + row.message + "\n");
		EXPECT_EQ(r.status, 2);
	}
	EXPECT_EQ(sim.journal(), "");
	EXPECT_EQ(sim.limits(), limits);
}

TEST(Decay, BadUsageHalfLivesShowTheIntervalSyntax)
{
	const std::vector<std::string> values = {
		"h10",
		"1.2.3",
		".",
		"1h30",
		"5 m",
		"-5",
		"99999999999s",
		std::string(400, '9'),	/* infinite hours */
		"\xff",
	};
	std::vector<Refusal> rows;

	for (const auto &v : values)
		rows.push_back({ "usagedecay=" + v,
		    "bad time interval: " + v });
	/* 0/0 */
	rows.push_back({ "delta=0:usagedecay=0", "bad time interval: 0" });
	expect_refused(rows, "Usage: usagedecay{+|-|=}[Nw][Nd][Nh][Nm][Ns]"
	    "  e.g. +12h =1w1d -364d23h59m59s\n");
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
	const std::string expects = "pridecay expects ``seconds:seconds'' as "
				    "an argument";
	const std::string longer = "The decay half-life for max-nice "
				   "processes should be longer than the one "
				   "for normal-nice processes";
	const std::string max_nice = "The decay half-life for max-nice "
				     "processes should be a positive number "
				     "of seconds";

	expect_refused({
		{ "pridecay=10", expects },
		{ "pridecay=.5:10", expects },
		{ "pridecay=10 :100", expects },
		{ "pridecay=10:100s", expects },
		{ "pridecay=30:delta=4", expects },
		{ "pridecay=x:1", expects },
		{ "pridecay=\xff", expects },
		{ "pridecay=0:10", "The decay half-life for normal-nice "
		    "processes should be a positive number of seconds" },
		{ "pridecay=5:0", max_nice },
		{ "pridecay=5:-3", max_nice },
		{ "pridecay=5:nan", max_nice },
		{ "pridecay=100:10", longer },
		{ "pridecay=10:10", longer },
		/* factors that double precision cannot tell apart */
		{ "pridecay=1e17:2e17", longer },
		{ "pridecay=1:15", "The maximum pridecay half-life should be "
		    "less than 14.2067 for a normal pridecay half-life of 1" },
		{ "pridecay=0.5:2", "The maximum pridecay half-life should be "
		    "less than 0.93424 for a normal pridecay half-life of "
		    "0.5" },
	}, "");
}

} // namespace
