/*
 * The arithmetic of one lnode: its parameters read from the structure, the
 * sums of events, the charge of events and the decay of usage, with their
 * edges: saturation, niced ticks, costs of 0, huge counts, NaN and
 * infinite parameters.
 */
#include <cfloat>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

#include "ranges.h"
#include "tulm_sched.h"

namespace {

constexpr double INF = HUGE_VAL;
constexpr uint64_t MAX = UINT64_MAX;

/* Every field of its own value, so that a field read for another shows. */
TEST(SchedParams, FromTheStructure)
{
	const struct {
		uint32_t flags;
		bool share, adjgroups;
	} cases[] = {
		{ 0, false, false },
		{ LIM_FLAG_SHARE, true, false },
		{ LIM_FLAG_ADJGROUPS, false, true },
		{ 0xff & ~(LIM_FLAG_SHARE | LIM_FLAG_ADJGROUPS), false, false },
		{ 0xffffffff, true, true },
	};
	KernelLimits k;

	memset(&k, 0, sizeof k);
	k.usage_decay = 0.25;
	k.maxusage = 2;
	k.maxuserpri = 3;
	k.maxpri = 4;
	k.maxushare = 5;
	k.mingshare = 6;
	k.asyncnice = 7;
	k.tick_cost = 8;
	k.swtch_cost = 9;
	k.bio_cost = 10;
	k.tio_cost = 11;
	k.click_cost = 12;
	for (const auto &c : cases) {
		k.flags = c.flags;
		SchedParams p = sched_params(&k, V1_RANGE);

		SCOPED_TRACE(c.flags);
		EXPECT_EQ(c.share, p.share);
		EXPECT_EQ(c.adjgroups, p.adjgroups);
		EXPECT_EQ(0.25, p.usage_decay);
		EXPECT_EQ(2, p.maxusage);
		EXPECT_EQ(3, p.maxuserpri);
		EXPECT_EQ(4, p.maxpri);
		EXPECT_EQ(5, p.maxushare);
		EXPECT_EQ(6, p.mingshare);
		EXPECT_EQ(7, p.asyncnice);
		EXPECT_EQ(8u, p.tick_cost);
		EXPECT_EQ(9u, p.swtch_cost);
		EXPECT_EQ(10u, p.bio_cost);
		EXPECT_EQ(11u, p.tio_cost);
		EXPECT_EQ(12u, p.click_cost);
		EXPECT_EQ(V1_RANGE.neutral, p.range.neutral);
		EXPECT_EQ(V1_RANGE.min, p.range.min);
		EXPECT_EQ(V1_RANGE.max, p.range.max);
	}
}

TEST(SchedEvents, SumsSaturateFieldByField)
{
	const struct {
		SchedEvents sum, add, want;
	} cases[] = {
		{ { 1, 2, 3, 4, 5, 6 }, { 10, 20, 30, 40, 50, 60 },
		  { 11, 22, 33, 44, 55, 66 } },
		{ { MAX - 1, 0, 0, 0, 0, 0 }, { 1, 0, 0, 0, 0, 0 },
		  { MAX, 0, 0, 0, 0, 0 } },
		/* one past the most in each field in turn */
		{ { MAX, 1, 1, 1, 1, 1 }, { 1, 0, 0, 0, 0, 0 },
		  { MAX, 1, 1, 1, 1, 1 } },
		{ { 1, MAX, 1, 1, 1, 1 }, { 0, 1, 0, 0, 0, 0 },
		  { 1, MAX, 1, 1, 1, 1 } },
		{ { 1, 1, MAX, 1, 1, 1 }, { 0, 0, 1, 0, 0, 0 },
		  { 1, 1, MAX, 1, 1, 1 } },
		{ { 1, 1, 1, MAX, 1, 1 }, { 0, 0, 0, 1, 0, 0 },
		  { 1, 1, 1, MAX, 1, 1 } },
		{ { 1, 1, 1, 1, MAX, 1 }, { 0, 0, 0, 0, 1, 0 },
		  { 1, 1, 1, 1, MAX, 1 } },
		{ { 1, 1, 1, 1, 1, MAX - 5 }, { 0, 0, 0, 0, 0, MAX },
		  { 1, 1, 1, 1, 1, MAX } },
	};
	for (const auto &c : cases) {
		SchedEvents s = c.sum;

		sched_add_events(&s, &c.add);
		EXPECT_EQ(0, memcmp(&s, &c.want, sizeof s))
		    << &c - cases << ": " << s.ticks << " " << s.nice_ticks
		    << " " << s.swtch << " " << s.bio << " " << s.tio << " "
		    << s.clicks;
	}
}

struct Costs {
	uint32_t tick, swtch, bio, tio, click;
};

TEST(SchedCharge, EventsTimesCosts)
{
	const Costs boot = { 2, 1, 10, 5, 3 };
	const Costs none = { 0, 0, 0, 0, 0 };
	const Costs most = { UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX,
	    UINT32_MAX };
	const double two64 = 18446744073709551616.0;
	const struct {
		double asyncnice;
		Costs costs;
		SchedEvents e;
		double want;
	} cases[] = {
		{ 0.1, boot, { 0, 0, 0, 0, 0, 0 }, 0 },
		{ 0.1, boot, { 100, 0, 0, 0, 0, 0 }, 200 },
		{ 0.1, boot, { 100, 40, 0, 0, 0, 0 }, (60 + 4) * 2 },
		{ 0.1, boot, { 100, 100, 0, 0, 0, 0 }, 10 * 2 },
		/* niced ticks beyond the ticks count as the ticks */
		{ 0.1, boot, { 10, 50, 0, 0, 0, 0 }, 1 * 2 },
		{ 0.1, boot, { 0, 50, 0, 0, 0, 0 }, 0 },
		{ 0.1, boot, { 0, 0, 3, 0, 0, 0 }, 3 },
		{ 0.1, boot, { 0, 0, 0, 2, 0, 0 }, 20 },
		{ 0.1, boot, { 0, 0, 0, 0, 1, 0 }, 5 },
		{ 0.1, boot, { 0, 0, 0, 0, 0, 4 }, 12 },
		{ 0.1, boot, { 7, 0, 3, 2, 1, 4 }, 14 + 3 + 20 + 5 + 12 },
		{ 2, boot, { 10, 4, 0, 0, 0, 0 }, (6 + 8) * 2 },
		{ 0, boot, { 10, 4, 0, 0, 0, 0 }, 6 * 2 },
		{ 0.1, none, { MAX, MAX, MAX, MAX, MAX, MAX }, 0 },
		{ 1, { 2, 0, 0, 0, 0 }, { MAX, 0, 0, 0, 0, 0 }, 2 * two64 },
		{ 1, most, { MAX, 0, MAX, MAX, MAX, MAX },
		  5 * two64 * UINT32_MAX },
		/* NaN: niced ticks are charged as any; below 0: as none */
		{ NAN, boot, { 10, 10, 0, 0, 0, 0 }, 20 },
		{ -1, boot, { 10, 4, 0, 0, 0, 0 }, 12 },
		{ -INF, boot, { 10, 4, 0, 0, 0, 0 }, 12 },
		/* infinite: no NaN from 0 niced ticks nor from a cost of 0 */
		{ INF, boot, { 10, 0, 0, 0, 0, 0 }, 20 },
		{ INF, boot, { 10, 1, 0, 0, 0, 0 }, DBL_MAX },
		{ INF, { 0, 1, 0, 0, 0 }, { 10, 1, 3, 0, 0, 0 }, 3 },
		{ 1e300, most, { MAX, MAX, MAX, MAX, MAX, MAX }, DBL_MAX },
	};
	for (const auto &c : cases) {
		SchedParams p{};

		p.asyncnice = c.asyncnice;
		p.tick_cost = c.costs.tick;
		p.swtch_cost = c.costs.swtch;
		p.bio_cost = c.costs.bio;
		p.tio_cost = c.costs.tio;
		p.click_cost = c.costs.click;
		EXPECT_DOUBLE_EQ(c.want, sched_charge(&p, &c.e))
		    << "row " << &c - cases;
	}
}

TEST(SchedDecay, OneStep)
{
	const struct {
		double decay, maxusage, usage, charge, want;
	} cases[] = {
		{ 0.5, 1000, 100, 0, 50 },
		{ 0.5, 1000, 100, 10, 60 },
		{ 0.5, 1000, 0, 0, 0 },
		{ 0.5, 1000, 0, 7, 7 },
		/* saturation, and one below it */
		{ 0.5, 1000, 1000, 500, 1000 },
		{ 0.5, 1000, 1000, 499, 999 },
		{ 0.5, 1000, 1000, 600, 1000 },
		{ 0.5, 1000, 0, 1e300, 1000 },
		/* usage and charge that count as 0, or as the most */
		{ 0.5, 1000, NAN, 5, 5 },
		{ 0.5, 1000, -3, 5, 5 },
		{ 0.5, 1000, -INF, 5, 5 },
		{ 0.5, 1000, INF, 0, 1000 },
		{ 0.5, 1000, 100, NAN, 50 },
		{ 0.5, 1000, 100, -5, 50 },
		{ 0.5, 1000, 100, INF, 1000 },
		/* the decay factor in [0, 1]; NaN forgets */
		{ 1, 1000, 100, 1, 101 },
		{ 0, 1000, 100, 7, 7 },
		{ 1.5, 1000, 100, 1, 101 },
		{ -1, 1000, 100, 7, 7 },
		{ NAN, 1000, 100, 7, 7 },
		{ 0, 1000, INF, 7, 7 },
		/* maxusage: NaN and inf cap at the largest double, < 0 at 0 */
		{ 0.5, NAN, 1e308, 1e308, 1.5e308 },
		{ 0.5, NAN, DBL_MAX, DBL_MAX, DBL_MAX },
		{ 0.5, INF, DBL_MAX, DBL_MAX, DBL_MAX },
		{ 1, INF, INF, INF, DBL_MAX },
		{ 0.5, -1, 100, 10, 0 },
		{ 0.5, 0, 100, 10, 0 },
	};
	for (const auto &c : cases) {
		SchedParams p{};

		p.usage_decay = c.decay;
		p.maxusage = c.maxusage;
		EXPECT_DOUBLE_EQ(c.want, sched_decay(&p, c.usage, c.charge))
		    << "row " << &c - cases;
	}
}

/* The geometric decay of a usage left alone: half after a half-life. */
TEST(SchedDecay, HalfLife)
{
	SchedParams p{};
	double u = 1000;

	p.usage_decay = pow(0.5, 4 / 120.0);
	p.maxusage = 1e12;
	for (int run = 0; run < 30; run++)
		u = sched_decay(&p, u, 0);
	EXPECT_NEAR(500, u, 1e-9);
}

} // namespace
