/*
 * Runs of the scheduler worked out by hand: each row gives the parameters,
 * the lnodes as the daemon fills them, and what the run must give for each
 * (usage after it, E, p, weight) and in total.
 */
#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "ranges.h"
#include "tulm_sched.h"

namespace {

/* What differs from run to run; the costs are 1 a tick, 0 for the rest. */
struct Knobs {
	bool share = true, adjgroups = false;
	double usage_decay = 0.5, maxusage = 1e12, maxuserpri = 1e12,
	    maxpri = 1e12, maxushare = 2, mingshare = 0.5, asyncnice = 0.5;
	SchedRange range = V2_RANGE;
};

struct In {
	int32_t group;
	uint32_t shares, cgroups;
	bool idle;
	uint64_t ticks, nice_ticks;
	double usage, group_usage;
};

struct Want {
	double charge, usage, group_usage, e, ge, p;
	uint32_t weight;
};

struct NodeCase {
	In in;
	Want want;
	unsigned copies = 1;	/* of this row, one after the other */
};

struct WantTotals {
	uint16_t users, groups;
	double high_usage, high_sharepri;
	uint64_t ticks;
};

struct RunCase {
	const char *name;
	Knobs knobs;
	std::vector<NodeCase> nodes;
	WantTotals totals;
};

constexpr double INF = HUGE_VAL;


SchedParams
params_of(const Knobs &k)
{
	SchedParams p{};

	p.share = k.share;
	p.adjgroups = k.adjgroups;
	p.usage_decay = k.usage_decay;
	p.maxusage = k.maxusage;
	p.maxuserpri = k.maxuserpri;
	p.maxpri = k.maxpri;
	p.maxushare = k.maxushare;
	p.mingshare = k.mingshare;
	p.asyncnice = k.asyncnice;
	p.tick_cost = 1;
	p.range = k.range;
	return p;
}

/* Equal to the precision the rows are written with. */
void
expect_near(double want, double got, const char *what)
{
	EXPECT_NEAR(want, got, 1e-9 * std::max(1.0, std::fabs(want))) << what;
}

TEST(SchedRun, WorkedCases)
{
	/*
	 * The columns of a node's two lines:
	 *	  group shares cgroups idle ticks nice usage group_usage
	 *	  charge usage' group_usage' E gE p weight
	 */
	const RunCase cases[] = {
		{ "flat equal shares, one lnode inactive", {}, {
			{ { -1, 1, 1, 0, 0, 0, 100, 0 },
			  { 0, 50, 0, .5, 0, 200, 100 } },
			{ { -1, 1, 1, 0, 20, 0, 60, 0 },
			  { 20, 50, 0, .5, 0, 200, 100 } },
			{ { -1, 1, 0, 0, 0, 0, 10, 0 },
			  { 0, 5, 0, 0, 0, 0, 0 } },
		}, { 2, 0, 50, 200, 20 } },
		/* U in the ratio of the shares: w in it too */
		{ "shares 2:1", {}, {
			{ { -1, 2, 1, 0, 10, 0, 60, 0 },
			  { 10, 40, 0, 2.0 / 3, 0, 90, 133 } },
			{ { -1, 1, 1, 0, 0, 0, 40, 0 },
			  { 0, 20, 0, 1.0 / 3, 0, 180, 67 } },
		}, { 2, 0, 40, 180, 10 } },
		{ "shares 0 count as 1", {}, {
			{ { -1, 0, 1, 0, 0, 0, 2, 0 },
			  { 0, 1, 0, .5, 0, 4, 133 } },
			{ { -1, 1, 1, 0, 0, 0, 4, 0 },
			  { 0, 2, 0, .5, 0, 8, 67 } },
		}, { 2, 0, 2, 8, 0 } },
		{ "shares 2:1 on v1", { .range = V1_RANGE }, {
			{ { -1, 2, 1, 0, 10, 0, 60, 0 },
			  { 10, 40, 0, 2.0 / 3, 0, 90, 1365 } },
			{ { -1, 1, 1, 0, 0, 0, 40, 0 },
			  { 0, 20, 0, 1.0 / 3, 0, 180, 683 } },
		}, { 2, 0, 40, 180, 10 } },
		/*
		 * The group at index 3 (2 shares) and X share the top;
		 * inside it, two active members of 1 share and its own
		 * processes as a third of 2.  c(1/50 + 1/100 + 1/200) =
		 * 400 - 100 gives X, G and m1; m2 sits at its bound.
		 */
		{ "a group after its members, with its own processes", {}, {
			{ { 3, 1, 1, 0, 0, 0, 6.25, 0 },
			  { 0, 3.125, 0, .125, 0, 200, 43 } },
			{ { 3, 1, 1, 0, 0, 0, 0, 0 },
			  { 0, 0, 0, .125, 0, 0, 100 } },
			{ { 3, 4, 0, 0, 0, 0, 8, 0 },
			  { 0, 4, 0, 0, 0, 0, 0 } },
			{ { -1, 2, 1, 0, 0, 0, 12.5, 7 },
			  { 0, 6.25, 7, .25, .5, 100, 86 } },
			{ { -1, 2, 1, 0, 0, 0, 25, 0 },
			  { 0, 12.5, 0, .5, 0, 50, 171 } },
		}, { 4, 1, 12.5, 200, 0 } },
		{ "a group active through a member alone, one with none",
		    {}, {
			{ { -1, 1, 0, 0, 0, 0, 0, 0 },
			  { 0, 0, 0, 0, .5, 0, 0 } },
			{ { 0, 3, 1, 0, 0, 0, 4, 0 },
			  { 0, 2, 0, .5, 0, 8, 67 } },
			{ { -1, 1, 0, 0, 0, 0, 0, 0 },
			  { 0, 0, 0, 0, 0, 0, 0 } },
			{ { 2, 1, 0, 0, 0, 0, 0, 0 },
			  { 0, 0, 0, 0, 0, 0, 0 } },
			{ { -1, 1, 1, 0, 0, 0, 2, 0 },
			  { 0, 1, 0, .5, 0, 4, 133 } },
		}, { 2, 1, 2, 8, 0 } },
		/*
		 * Groups G1 and G2 of one member each, usage 1 and 9 as groups:
		 * E^2/U is 1/4 and 1/36, their mean 5/36, so f is 1.8 and
		 * 0.2, the latter raised to mingshare.  A member's
		 * group_usage is no group's.
		 */
		{ "adjgroups, mingshare raising a group",
		    { .adjgroups = true }, {
			{ { 2, 1, 1, 0, 1, 0, 2, 5 },
			  { 1, 2, 5, .9, 0, 2 / .81, 197 } },
			{ { 3, 1, 1, 0, 5, 0, 8, 0 },
			  { 5, 9, 0, .25, 0, 144, 3 } },
			{ { -1, 1, 0, 0, 0, 0, 0, 0 },
			  { 0, 0, 1, 0, .9, 0, 0 } },
			{ { -1, 1, 0, 0, 0, 0, 0, 8 },
			  { 0, 0, 9, 0, .25, 0, 0 } },
		}, { 2, 2, 9, 144, 6 } },
		/* G2's own charge counts in its usage as a group: 4 + 5 + 2 */
		{ "adjgroups, maxushare bounding a group",
		    { .adjgroups = true, .maxushare = 1.5 }, {
			{ { 2, 1, 1, 0, 1, 0, 2, 0 },
			  { 1, 2, 0, .75, 0, 2 / .5625, 195 } },
			{ { 3, 1, 1, 0, 5, 0, 8, 0 },
			  { 5, 9, 0, .25, 0, 144, 5 } },
			{ { -1, 1, 0, 0, 0, 0, 0, 0 },
			  { 0, 0, 1, 0, .75, 0, 0 } },
			{ { -1, 1, 0, 0, 2, 0, 0, 8 },
			  { 2, 2, 11, 0, .25, 0, 0 } },
		}, { 2, 2, 9, 144, 8 } },
		/* f of 1.8 and 0.2 both end at the floor 0.5; bounds 40 */
		{ "adjgroups, mingshare above maxushare: the floor wins",
		    { .adjgroups = true, .maxushare = 0.4 }, {
			{ { 2, 1, 1, 0, 1, 0, 2, 0 },
			  { 1, 2, 0, .25, 0, 32, 40 } },
			{ { 3, 1, 1, 0, 5, 0, 8, 0 },
			  { 5, 9, 0, .25, 0, 144, 40 } },
			{ { -1, 1, 0, 0, 0, 0, 0, 0 },
			  { 0, 0, 1, 0, .25, 0, 0 } },
			{ { -1, 1, 0, 0, 0, 0, 0, 8 },
			  { 0, 0, 9, 0, .25, 0, 0 } },
		}, { 2, 2, 9, 144, 6 } },
		/* G1's E^2/U of .25 / 1e-6 against G2's .25 / 9 */
		{ "adjgroups, a group with no usage yet",
		    { .adjgroups = true, .maxushare = 1.5 }, {
			{ { 2, 1, 1, 0, 0, 0, 2, 0 },
			  { 0, 1, 0, .75, 0, 1 / .5625, 198 } },
			{ { 3, 1, 1, 0, 5, 0, 8, 0 },
			  { 5, 9, 0, .25, 0, 144, 2 } },
			{ { -1, 1, 0, 0, 0, 0, 0, 0 },
			  { 0, 0, 0, 0, .75, 0, 0 } },
			{ { -1, 1, 0, 0, 0, 0, 0, 8 },
			  { 0, 0, 9, 0, .25, 0, 0 } },
		}, { 2, 2, 9, 144, 5 } },
		/* f unclamped: 0.9 and 0.1 */
		{ "adjgroups, NaN mingshare and infinite maxushare",
		    { .adjgroups = true, .maxushare = INF, .mingshare = NAN }, {
			{ { 2, 1, 1, 0, 1, 0, 2, 0 },
			  { 1, 2, 0, .9, 0, 2 / .81, 199 } },
			{ { 3, 1, 1, 0, 5, 0, 8, 0 },
			  { 5, 9, 0, .1, 0, 900, 1 } },
			{ { -1, 1, 0, 0, 0, 0, 0, 0 },
			  { 0, 0, 1, 0, .9, 0, 0 } },
			{ { -1, 1, 0, 0, 0, 0, 0, 8 },
			  { 0, 0, 9, 0, .1, 0, 0 } },
		}, { 2, 2, 9, 900, 6 } },
		/* w 66.67 and 133.33, the lost lnode's split over 3 groups */
		{ "the lost lnode with 3 control groups", {}, {
			{ { -1, 1, 3, 0, 0, 0, 80, 0 },
			  { 0, 40, 0, .5, 0, 160, 22 } },
			{ { -1, 1, 1, 0, 0, 0, 40, 0 },
			  { 0, 20, 0, .5, 0, 80, 133 } },
		}, { 2, 0, 40, 160, 0 } },
		/* the idle lnode takes a third of E, no part of the weights */
		{ "the idle lnode, its p capped by maxpri",
		    { .maxpri = 1000 }, {
			{ { -1, 1, 1, 1, 0, 0, 2e6, 0 },
			  { 0, 1e6, 0, 1.0 / 3, 0, 1000, 1 } },
			{ { -1, 1, 1, 0, 0, 0, 50, 0 },
			  { 0, 25, 0, 1.0 / 3, 0, 225, 160 } },
			{ { -1, 1, 1, 0, 0, 0, 200, 0 },
			  { 0, 100, 0, 1.0 / 3, 0, 900, 40 } },
		}, { 3, 0, 1e6, 1000, 0 } },
		/* 1/225 : 1/300 of 2048 */
		{ "maxuserpri caps a user, not the idle lnode (v1)",
		    { .maxuserpri = 300, .range = V1_RANGE }, {
			{ { -1, 1, 1, 1, 0, 0, 2e6, 0 },
			  { 0, 1e6, 0, 1.0 / 3, 0, 9e6, 2 } },
			{ { -1, 1, 1, 0, 0, 0, 50, 0 },
			  { 0, 25, 0, 1.0 / 3, 0, 225, 1170 } },
			{ { -1, 1, 1, 0, 0, 0, 200, 0 },
			  { 0, 100, 0, 1.0 / 3, 0, 300, 878 } },
		}, { 3, 0, 1e6, 9e6, 0 } },
		/* bounds of 200: the first at it, c(1/225 + 1/450) = 100 */
		{ "no usage yet: at the bound", {}, {
			{ { -1, 1, 1, 0, 0, 0, 0, 0 },
			  { 0, 0, 0, 1.0 / 3, 0, 0, 200 } },
			{ { -1, 1, 1, 0, 0, 0, 50, 0 },
			  { 0, 25, 0, 1.0 / 3, 0, 225, 67 } },
			{ { -1, 1, 1, 0, 0, 0, 100, 0 },
			  { 0, 50, 0, 1.0 / 3, 0, 450, 33 } },
		}, { 3, 0, 50, 450, 0 } },
		/* bounds of 150 and 300 reach 300: 300 split as wE, 75 : 150 */
		{ "no usage yet: those at their bounds take all", {}, {
			{ { -1, 1, 1, 0, 0, 0, 0, 0 },
			  { 0, 0, 0, .25, 0, 0, 100 } },
			{ { -1, 2, 1, 0, 0, 0, 0, 0 },
			  { 0, 0, 0, .5, 0, 0, 200 } },
			{ { -1, 1, 1, 0, 0, 0, 100, 0 },
			  { 0, 50, 0, .25, 0, 800, 1 } },
		}, { 3, 0, 50, 800, 0 } },
		/* wE 150 and 50, bounds 75 and 25: together below 200 */
		{ "maxushare below 1: every lnode at its bound",
		    { .maxushare = 0.5 }, {
			{ { -1, 3, 1, 0, 0, 0, 10, 0 },
			  { 0, 5, 0, .75, 0, 5 / .5625, 75 } },
			{ { -1, 1, 1, 0, 0, 0, 100, 0 },
			  { 0, 50, 0, .25, 0, 800, 25 } },
		}, { 2, 0, 50, 800, 0 } },
		/*
		 * 300 users of E 1/300: one of p 9e4 against 299 at the
		 * cap 1e12 takes nearly all of 300 neutral weights, beyond
		 * the range.
		 */
		{ "weights clamped at both ends of v2", { .maxushare = 1000 }, {
			{ { -1, 1, 1, 0, 0, 0, 2, 0 },
			  { 0, 1, 0, 1.0 / 300, 0, 9e4, 10000 } },
			{ { -1, 1, 1, 0, 0, 0, 2e9, 0 },
			  { 0, 1e9, 0, 1.0 / 300, 0, 1e12, 1 }, 299 },
		}, { 300, 0, 1e9, 1e12, 0 } },
		{ "weights clamped at both ends of v1",
		    { .maxushare = 1000, .range = V1_RANGE }, {
			{ { -1, 1, 1, 0, 0, 0, 2, 0 },
			  { 0, 1, 0, 1.0 / 300, 0, 9e4, 262144 } },
			{ { -1, 1, 1, 0, 0, 0, 2e9, 0 },
			  { 0, 1e9, 0, 1.0 / 300, 0, 1e12, 2 }, 299 },
		}, { 300, 0, 1e9, 1e12, 0 } },
		{ "share clear: neutral weights, the idle lnode's too (v1)",
		    { .share = false, .range = V1_RANGE }, {
			{ { -1, 2, 1, 0, 10, 0, 60, 0 },
			  { 10, 40, 0, .5, 0, 160, 1024 } },
			{ { -1, 1, 1, 0, 0, 0, 40, 0 },
			  { 0, 20, 0, .25, 0, 320, 1024 } },
			{ { -1, 1, 1, 1, 0, 0, 0, 0 },
			  { 0, 0, 0, .25, 0, 0, 1024 } },
			{ { -1, 1, 0, 0, 0, 0, 0, 0 },
			  { 0, 0, 0, 0, 0, 0, 0 } },
		}, { 3, 0, 40, 320, 10 } },
		/* U is the charge alone, uncapped; the p of 4e13 is capped */
		{ "NaN usage_decay forgets, NaN maxusage caps nothing",
		    { .usage_decay = NAN, .maxusage = NAN }, {
			{ { -1, 1, 1, 0, 10000000000000, 0, 1e300, 0 },
			  { 1e13, 1e13, 0, .5, 0, 1e12, 1 } },
			{ { -1, 1, 1, 0, 30, 0, 5, 0 },
			  { 30, 30, 0, .5, 0, 120, 200 } },
		}, { 2, 0, 1e13, 1e12, 10000000000030 } },
		{ "infinite maxushare: no usage yet takes all",
		    { .maxusage = INF, .maxuserpri = INF, .maxushare = INF }, {
			{ { -1, 1, 1, 0, 0, 0, 0, 0 },
			  { 0, 0, 0, 1.0 / 3, 0, 0, 300 } },
			{ { -1, 1, 1, 0, 0, 0, 100, 0 },
			  { 0, 50, 0, 1.0 / 3, 0, 450, 1 } },
			{ { -1, 1, 1, 0, 0, 0, 1e300, 0 },
			  { 0, 5e299, 0, 1.0 / 3, 0, 4.5e300, 1 } },
		}, { 3, 0, 5e299, 4.5e300, 0 } },
		/* 300 * 6.25 / 6.25125 for the first; a bound of 2: 200 */
		{ "NaN maxushare bounds nothing, NaN maxpri caps nothing",
		    { .maxusage = INF, .maxpri = NAN, .maxushare = NAN }, {
			{ { -1, 1, 1, 0, 0, 0, .02, 0 },
			  { 0, .01, 0, .25, 0, .16, 300 } },
			{ { -1, 1, 1, 0, 0, 0, 200, 0 },
			  { 0, 100, 0, .25, 0, 1600, 1 }, 2 },
			{ { -1, 1, 1, 1, 0, 0, 2e300, 0 },
			  { 0, 1e300, 0, .25, 0, 1.6e301, 1 } },
		}, { 4, 0, 1e300, 1.6e301, 0 } },
		{ "infinite asyncnice: a niced tick costs all a charge can",
		    { .asyncnice = INF }, {
			{ { -1, 1, 1, 0, 10, 5, 0, 0 },
			  { DBL_MAX, 1e12, 0, .5, 0, 1e12, 1 } },
			{ { -1, 1, 1, 0, 10, 0, 0, 0 },
			  { 10, 10, 0, .5, 0, 40, 200 } },
		}, { 2, 0, 1e12, 1e12, 20 } },
		{ "negative maxushare: bounds of 0, the least weight (v1)",
		    { .maxushare = -1, .range = V1_RANGE }, {
			{ { -1, 1, 1, 0, 0, 0, 10, 0 },
			  { 0, 5, 0, .5, 0, 20, 2 } },
			{ { -1, 1, 1, 0, 0, 0, 0, 0 },
			  { 0, 0, 0, .5, 0, 0, 2 } },
		}, { 2, 0, 5, 20, 0 } },
	};

	for (const auto &c : cases) {
		SchedParams p = params_of(c.knobs);
		std::vector<SchedNode> nodes;
		std::vector<const Want *> want;
		SchedTotals t;

		SCOPED_TRACE(c.name);
		for (const auto &row : c.nodes)
			for (unsigned k = 0; k < row.copies; k++) {
				SchedNode n{};

				n.uid = static_cast<uint32_t>(1000 +
				    nodes.size());
				n.group = row.in.group;
				n.shares = row.in.shares;
				n.cgroups = row.in.cgroups;
				n.idle = row.in.idle;
				n.events.ticks = row.in.ticks;
				n.events.nice_ticks = row.in.nice_ticks;
				n.usage = row.in.usage;
				n.group_usage = row.in.group_usage;
				nodes.push_back(n);
				want.push_back(&row.want);
			}
		sched_run(&p, nodes.data(), nodes.size(), &t);
		for (size_t i = 0; i < nodes.size(); i++) {
			const SchedNode &n = nodes[i];

			SCOPED_TRACE(testing::Message() << "node " << i);
			expect_near(want[i]->charge, n.charge, "charge");
			expect_near(want[i]->usage, n.usage, "usage");
			expect_near(want[i]->group_usage, n.group_usage,
			    "group_usage");
			expect_near(want[i]->e, n.entitlement, "entitlement");
			expect_near(want[i]->ge, n.group_entitlement,
			    "group_entitlement");
			expect_near(want[i]->p, n.sharepri, "sharepri");
			EXPECT_EQ(want[i]->weight, n.weight);
		}
		EXPECT_EQ(c.totals.users, t.active_users);
		EXPECT_EQ(c.totals.groups, t.active_groups);
		expect_near(c.totals.high_usage, t.high_usage, "high_usage");
		expect_near(c.totals.high_sharepri, t.high_sharepri,
		    "high_sharepri");
		EXPECT_EQ(c.totals.ticks, t.events.ticks);
	}
}

/* A chain of groups, each lnode in the next, too deep for any counter. */
TEST(SchedRun, CountsSaturate)
{
	const SchedParams p = params_of({});
	std::vector<SchedNode> nodes(70000);
	SchedTotals t;

	for (size_t i = 0; i < nodes.size(); i++) {
		nodes[i].group = i + 1 < nodes.size() ?
		    static_cast<int32_t>(i + 1) : -1;
		nodes[i].shares = 1;
		nodes[i].cgroups = 1;
	}
	sched_run(&p, nodes.data(), nodes.size(), &t);
	EXPECT_EQ(UINT16_MAX, t.active_users);
	EXPECT_EQ(UINT16_MAX, t.active_groups);
	/* half of E at each level: the top takes half of all, the bottom's
	   E is below the least double */
	EXPECT_EQ(.5, nodes.back().entitlement);
	EXPECT_EQ(V2_RANGE.max, nodes.back().weight);
	EXPECT_EQ(0.0, nodes[0].entitlement);
	EXPECT_EQ(V2_RANGE.min, nodes[0].weight);
}

TEST(SchedRun, NoLnodes)
{
	const SchedParams p = params_of({});
	SchedTotals t;

	t.active_users = 7;
	t.high_usage = 3;
	sched_run(&p, nullptr, 0, &t);
	EXPECT_EQ(0, t.active_users);
	EXPECT_EQ(0.0, t.high_usage);
	EXPECT_EQ(0u, t.events.ticks);
}

} // namespace
