/*
 * The scheduler in a closed loop without a kernel: each run's weights go
 * through the contention model, and the CPU each user got comes back as
 * the next run's ticks.  Long-run CPU follows the shares, a newcomer
 * catches up and both settle, share clear is neutral, and no parameters or
 * usage, however odd, give a weight outside the range or a NaN.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>
#include <random>
#include <vector>

#include "contend.h"
#include "ranges.h"
#include "tulm_sched.h"

namespace {

constexpr double DELTA = 4;	/* seconds a run */
constexpr double HZ = 100;
constexpr double CORES = 4;
constexpr int HALF_LIFE_RUNS = 30;	/* a half-life of 2 minutes */
constexpr SchedRange RANGES[] = { V2_RANGE, V1_RANGE };

/* The structure limsim boot makes, with the short half-life. */
SchedParams
boot_params(SchedRange range)
{
	KernelLimits k{};

	k.flags = LIM_FLAG_INSTALLED | LIM_FLAG_SHARE | LIM_FLAG_LIMITS;
	k.delta = 4;
	k.maxpri = 1.0e10;
	k.maxuserpri = 5.0e9;
	k.maxusage = 1.0e12;
	k.usage_decay = pow(0.5, 1.0 / HALF_LIFE_RUNS);
	k.swtch_cost = 1;
	k.bio_cost = 10;
	k.tio_cost = 5;
	k.tick_cost = 2;
	k.maxushare = 2.0;
	k.mingshare = 0.5;
	k.asyncnice = 0.1;
	k.lnode_count = 64;
	k.hz = 100;
	return sched_params(&k, range);
}

struct LoopUser {
	uint32_t shares;
	double usage;	/* before the first run */
	int arrives;	/* the run it starts to keep its processes busy */
};

/* Busy processes of every active user: more than the cores. */
constexpr unsigned BUSY = 8;

/* What each user got in each run, and the weight it ran at. */
struct Trace {
	std::vector<std::vector<double>> cpu;
	std::vector<std::vector<uint32_t>> weight;
	std::vector<double> usage;	/* after the last run */
};

/*
 * runs runs of users, flat, each run's weights through the contention
 * model, and the CPU each got as the next run's ticks.
 */
Trace
loop(const SchedParams &p, const std::vector<LoopUser> &users, int runs)
{
	std::vector<SchedNode> nodes(users.size());
	std::vector<tulmtest::ContendUser> cpu(users.size());
	Trace trace;

	for (size_t i = 0; i < users.size(); i++) {
		nodes[i].uid = static_cast<uint32_t>(1000 + i);
		nodes[i].group = -1;
		nodes[i].shares = users[i].shares;
		nodes[i].usage = users[i].usage;
	}
	for (int run = 0; run < runs; run++) {
		SchedTotals t;

		for (size_t i = 0; i < users.size(); i++)
			nodes[i].cgroups = run >= users[i].arrives ? 1 : 0;
		sched_run(&p, nodes.data(), nodes.size(), &t);
		for (size_t i = 0; i < users.size(); i++)
			cpu[i] = { nodes[i].weight, false,
			    nodes[i].cgroups > 0 ? BUSY : 0, 0 };
		tulmtest::contend(cpu.data(), cpu.size(), CORES, DELTA);
		trace.cpu.emplace_back();
		trace.weight.emplace_back();
		for (size_t i = 0; i < users.size(); i++) {
			nodes[i].events = {};
			nodes[i].events.ticks = static_cast<uint64_t>(
			    llround(cpu[i].cpu_seconds * HZ));
			trace.cpu.back().push_back(cpu[i].cpu_seconds);
			trace.weight.back().push_back(nodes[i].weight);
		}
	}
	for (const auto &n : nodes)
		trace.usage.push_back(n.usage);
	return trace;
}

/* User i's part of all CPU given in runs [from, to). */
double
part(const Trace &trace, size_t i, int from, int to)
{
	double mine = 0, all = 0;

	for (auto run = static_cast<size_t>(from);
	    run < static_cast<size_t>(to); run++)
		for (size_t j = 0; j < trace.cpu[run].size(); j++) {
			all += trace.cpu[run][j];
			if (j == i)
				mine += trace.cpu[run][j];
		}
	return mine / all;
}

TEST(SchedLoop, LongRunCpuFollowsTheShares)
{
	const struct {
		const char *name;
		std::vector<LoopUser> users;
		std::vector<double> want;
	} cases[] = {
		{ "equal shares from unequal pasts",
		  { { 1, 0, 0 }, { 1, 2e5, 0 }, { 1, 6e5, 0 } },
		  { 1.0 / 3, 1.0 / 3, 1.0 / 3 } },
		{ "shares 2:1", { { 2, 0, 0 }, { 1, 0, 0 } },
		  { 2.0 / 3, 1.0 / 3 } },
		{ "shares 2:1, the larger with the heavier past",
		  { { 2, 6e5, 0 }, { 1, 0, 0 } }, { 2.0 / 3, 1.0 / 3 } },
		{ "shares 3:2:1", { { 3, 0, 0 }, { 2, 0, 0 }, { 1, 0, 0 } },
		  { 0.5, 1.0 / 3, 1.0 / 6 } },
	};
	const int runs = 12 * HALF_LIFE_RUNS;

	for (const SchedRange &range : RANGES)
		for (const auto &c : cases) {
			Trace got = loop(boot_params(range), c.users, runs);

			SCOPED_TRACE(testing::Message() << c.name << ", range "
			    << range.neutral);
			/* the last two half-lives, within a part in 100 */
			for (size_t i = 0; i < c.users.size(); i++)
				EXPECT_NEAR(c.want[i], part(got, i,
				    runs - 2 * HALF_LIFE_RUNS, runs), 0.01)
				    << "user " << i;
		}
}

/*
 * A user that ran alone for ten half-lives, and one that arrives: the
 * newcomer has the larger part at first and comes down to half, never far
 * below it, within a few half-lives.
 */
TEST(SchedLoop, ANewcomerCatchesUp)
{
	const int arrival = 10 * HALF_LIFE_RUNS, runs = 6 * HALF_LIFE_RUNS;
	const std::vector<LoopUser> users = { { 1, 0, 0 }, { 1, 0, arrival } };

	for (const SchedRange &range : RANGES) {
		Trace got = loop(boot_params(range), users, arrival + runs);

		SCOPED_TRACE(range.neutral);
		EXPECT_EQ(1, part(got, 0, 0, arrival));
		EXPECT_GT(part(got, 1, arrival, arrival + 1), 0.9);
		EXPECT_GT(part(got, 1, arrival, arrival + HALF_LIFE_RUNS),
		    0.6);
		for (int run = arrival; run < arrival + runs; run++)
			EXPECT_GT(part(got, 1, run, run + 1), 0.49) << run;
		EXPECT_NEAR(0.5, part(got, 1, arrival + 3 * HALF_LIFE_RUNS,
		    arrival + 3 * HALF_LIFE_RUNS + 1), 0.02);
		EXPECT_NEAR(0.5, part(got, 1, arrival + runs - HALF_LIFE_RUNS,
		    arrival + runs), 0.005);
	}
}

/* Neutral weights, so equal CPU whatever the shares; usage still kept. */
TEST(SchedLoop, ShareClearIsNeutral)
{
	const std::vector<LoopUser> users = { { 2, 0, 0 }, { 1, 5e5, 0 },
	    { 1, 0, 3 } };
	const int runs = 4 * HALF_LIFE_RUNS;

	for (const SchedRange &range : RANGES) {
		SchedParams p = boot_params(range);

		p.share = false;
		Trace got = loop(p, users, runs);
		SCOPED_TRACE(range.neutral);
		for (int run = 0; run < runs; run++)
			for (size_t i = 0; i < users.size(); i++)
				EXPECT_EQ(run >= users[i].arrives ?
				    range.neutral : 0,
				    got.weight[static_cast<size_t>(run)][i])
				    << run << ", user " << i;
		EXPECT_NEAR(1.0 / 3, part(got, 0, 3, runs), 1e-12);
		EXPECT_NEAR(1.0 / 3, part(got, 2, 3, runs), 1e-12);
		/* a third of 4 cores: 1600 / 3 ticks at 2 each a run */
		EXPECT_NEAR(3200.0 / 3 / (1 - p.usage_decay), got.usage[0],
		    0.1 * 3200 / 3 / (1 - p.usage_decay));
	}
}

/* Parameters and usage of every kind: odd, extreme and none at all. */
constexpr double ODD[] = { NAN, -HUGE_VAL, -1, 0, 1e-300, 0.5, 0.97, 1, 2,
    1e300, DBL_MAX, HUGE_VAL };
constexpr uint32_t COSTS[] = { 0, 1, 2, UINT32_MAX };
constexpr uint32_t SHARES[] = { 0, 1, 2, 5, 100, UINT32_MAX };
constexpr uint32_t CGROUPS[] = { 0, 1, 1, 1, 3 };

template <typename T, size_t N>
T
pick(std::mt19937 &rng, const T (&from)[N])
{
	return from[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

/*
 * A random tree of lnodes in a random order, so that groups come before
 * and after their members; each node's group comes earlier in order.
 */
std::vector<SchedNode>
random_nodes(std::mt19937 &rng)
{
	size_t n = std::uniform_int_distribution<size_t>(1, 30)(rng);
	std::vector<size_t> order(n);
	std::vector<SchedNode> nodes(n);

	for (size_t i = 0; i < n; i++)
		order[i] = i;
	std::shuffle(order.begin(), order.end(), rng);
	for (size_t k = 0; k < n; k++) {
		SchedNode &node = nodes[order[k]];
		size_t up = std::uniform_int_distribution<size_t>(0, k)(rng);

		node.uid = static_cast<uint32_t>(order[k]);
		node.group = up == k || rng() % 3 == 0 ? -1 :
		    static_cast<int32_t>(order[up]);
		node.shares = pick(rng, SHARES);
		node.cgroups = pick(rng, CGROUPS);
		node.usage = pick(rng, ODD);
		node.group_usage = pick(rng, ODD);
	}
	if (rng() % 2 == 0)
		nodes[rng() % n].idle = true;
	return nodes;
}

SchedParams
random_params(std::mt19937 &rng)
{
	SchedParams p{};

	p.share = rng() % 4 != 0;
	p.adjgroups = rng() % 2 == 0;
	for (auto real : { &SchedParams::usage_decay, &SchedParams::maxusage,
	    &SchedParams::maxuserpri, &SchedParams::maxpri,
	    &SchedParams::maxushare, &SchedParams::mingshare,
	    &SchedParams::asyncnice })
		p.*real = pick(rng, ODD);
	for (auto cost : { &SchedParams::tick_cost, &SchedParams::swtch_cost,
	    &SchedParams::bio_cost, &SchedParams::tio_cost,
	    &SchedParams::click_cost })
		p.*cost = pick(rng, COSTS);
	p.range = pick(rng, RANGES);
	return p;
}

bool
sane(double v)
{
	return v >= 0 && v <= DBL_MAX;
}

/* Whether node i is a group with an active node in it or is active. */
std::vector<bool>
active_groups(const std::vector<SchedNode> &nodes, size_t *count)
{
	std::vector<bool> group(nodes.size()), active(nodes.size());

	for (size_t i = 0; i < nodes.size(); i++) {
		if (nodes[i].group >= 0)
			group[static_cast<size_t>(nodes[i].group)] = true;
		for (int32_t j = static_cast<int32_t>(i);
		    nodes[i].cgroups > 0 && j >= 0;
		    j = nodes[static_cast<size_t>(j)].group)
			active[static_cast<size_t>(j)] = true;
	}
	*count = 0;
	for (size_t i = 0; i < nodes.size(); i++)
		*count += group[i] && active[i];
	return group;
}

/*
 * Thousands of seeded cases, each a few runs through the contention
 * model: every output a number in its span, every weight in the range.
 */
TEST(SchedLoop, OddParametersStayInBounds)
{
	std::mt19937 rng(20240611);

	for (int c = 0; c < 3000; c++) {
		SchedParams p = random_params(rng);
		std::vector<SchedNode> nodes = random_nodes(rng);
		std::vector<tulmtest::ContendUser> cpu(nodes.size());
		size_t groups;
		std::vector<bool> group = active_groups(nodes, &groups);

		SCOPED_TRACE(c);
		for (int run = 0; run < 4; run++) {
			std::vector<double> before;
			SchedTotals t;
			double high_usage = 0, high_sharepri = 0;
			unsigned users = 0;

			for (const auto &n : nodes)
				before.push_back(n.group_usage);
			sched_run(&p, nodes.data(), nodes.size(), &t);
			for (size_t i = 0; i < nodes.size(); i++) {
				const SchedNode &n = nodes[i];
				bool on = n.cgroups > 0;
				uint32_t w = n.weight;

				SCOPED_TRACE(testing::Message() << "run " << run
				    << ", node " << i);
				EXPECT_TRUE(sane(n.charge)) << n.charge;
				EXPECT_TRUE(sane(n.usage)) << n.usage;
				EXPECT_TRUE(sane(n.entitlement)) << n.entitlement;
				EXPECT_TRUE(sane(n.group_entitlement))
				    << n.group_entitlement;
				EXPECT_TRUE(sane(n.sharepri)) << n.sharepri;
				if (p.adjgroups && group[i])
					EXPECT_TRUE(sane(n.group_usage));
				else
					EXPECT_EQ(0, memcmp(&before[i],
					    &n.group_usage, sizeof(double)));
				if (!on) {
					EXPECT_EQ(0u, w);
					EXPECT_EQ(0, n.entitlement);
					EXPECT_EQ(0, n.sharepri);
				} else if (!p.share)
					EXPECT_EQ(p.range.neutral, w);
				else if (n.idle)
					EXPECT_EQ(p.range.min, w);
				else {
					EXPECT_GE(w, p.range.min);
					EXPECT_LE(w, p.range.max);
				}
				users += on;
				high_usage = std::max(high_usage, n.usage);
				high_sharepri = std::max(high_sharepri,
				    n.sharepri);
				cpu[i] = { w, n.idle && p.share,
				    static_cast<unsigned>(rng() % 9), 0 };
			}
			EXPECT_EQ(users, t.active_users);
			EXPECT_EQ(groups, t.active_groups);
			EXPECT_EQ(high_usage, t.high_usage);
			EXPECT_EQ(high_sharepri, t.high_sharepri);
			tulmtest::contend(cpu.data(), cpu.size(), CORES, DELTA);
			for (size_t i = 0; i < nodes.size(); i++) {
				nodes[i].events.ticks = static_cast<uint64_t>(
				    llround(cpu[i].cpu_seconds * HZ));
				nodes[i].events.nice_ticks =
				    nodes[i].events.ticks / 2;
				nodes[i].events.swtch = rng();
			}
		}
		if (HasFailure())
			break;
	}
}

} // namespace
