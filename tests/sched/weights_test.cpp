/*
 * The weights of random runs against the conditions that define them,
 * rather than against a second computation: each lnode at most its bound,
 * the lnodes below their bounds at one level c = w * p, the weights
 * together N times the neutral weight, and those with no usage yet first.
 * Rounding to whole weights is allowed for throughout.
 */
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "ranges.h"
#include "tulm_sched.h"

namespace {

/* Whole weights are within half a weight of w, or at the least one. */
struct Bounds {
	double lo, hi;
};

Bounds
unrounded(uint32_t weight, const SchedRange &r)
{
	if (weight == r.min)
		return { 0, r.min + 0.5 };
	return { weight - 0.5, weight + 0.5 };
}

TEST(SchedWeights, AreAWaterFilling)
{
	const SchedRange r = V1_RANGE;
	std::mt19937 rng(7);
	int filled = 0, bounded = 0, fresh = 0;

	for (int c = 0; c < 3000; c++) {
		size_t n = std::uniform_int_distribution<size_t>(1, 40)(rng);
		std::vector<SchedNode> nodes(n);
		SchedParams p{};
		SchedTotals t;
		double esum = 0, total = r.neutral * static_cast<double>(n);
		double zero_bounds = 0, zero_fair = 0, bounds = 0;
		double c_lo = 0, c_hi = HUGE_VAL, sum = 0;
		std::vector<double> bound(n), fair(n);
		bool all_bounded;

		p.share = true;
		p.adjgroups = rng() % 2 == 0;
		p.usage_decay = 0.9;
		p.maxusage = 1e12;
		p.maxuserpri = 1e12;
		p.maxpri = 1e12;
		p.maxushare = std::uniform_real_distribution<>(0.5, 4)(rng);
		p.mingshare = 0.5;
		p.tick_cost = 1;
		p.range = r;
		for (size_t i = 0; i < n; i++) {
			nodes[i].group = i > 0 && rng() % 3 == 0 ?
			    static_cast<int32_t>(rng() % i) : -1;
			nodes[i].shares = static_cast<uint32_t>(1 + rng() % 10);
			nodes[i].cgroups = 1;
			nodes[i].usage = rng() % 5 == 0 ? 0 : pow(10,
			    std::uniform_real_distribution<>(0, 6)(rng));
			nodes[i].group_usage = static_cast<double>(1 +
			    rng() % 1000);
		}
		sched_run(&p, nodes.data(), n, &t);
		SCOPED_TRACE(c);
		for (const auto &node : nodes)
			esum += node.entitlement;
		for (size_t i = 0; i < n; i++) {
			fair[i] = total * nodes[i].entitlement / esum;
			bound[i] = p.maxushare * fair[i];
			if (nodes[i].sharepri > 0) {
				bounds += bound[i];
				continue;
			}
			zero_bounds += bound[i];
			zero_fair += fair[i];
		}
		if (zero_bounds >= total) {
			/* those with no usage yet share all by their E */
			fresh++;
			for (size_t i = 0; i < n; i++) {
				Bounds b = unrounded(nodes[i].weight, r);
				double w = nodes[i].sharepri > 0 ? 0 :
				    total * fair[i] / zero_fair;

				EXPECT_LE(b.lo, w + 1e-6) << i;
				EXPECT_GE(b.hi, w - 1e-6) << i;
			}
			continue;
		}
		all_bounded = bounds + zero_bounds <= total;
		(all_bounded ? bounded : filled)++;
		for (size_t i = 0; i < n; i++) {
			const SchedNode &node = nodes[i];
			Bounds b = unrounded(node.weight, r);

			SCOPED_TRACE(testing::Message() << "node " << i);
			EXPECT_LE(b.lo, bound[i] + 1e-6);
			sum += node.weight;
			if (node.sharepri == 0 || all_bounded) {
				EXPECT_GE(b.hi, bound[i] - 1e-6);
				continue;
			}
			/* c >= w p for all, c = w p below the bound */
			c_lo = std::max(c_lo, b.lo * node.sharepri);
			if (b.hi < bound[i])
				c_hi = std::min(c_hi, b.hi * node.sharepri);
		}
		EXPECT_LE(c_lo, c_hi * (1 + 1e-9));
		if (!all_bounded) {
			EXPECT_NEAR(total, sum, (0.5 + r.min) *
			    static_cast<double>(n));
		}
	}
	/* the three ways a run divides the weights all came up */
	EXPECT_GT(filled, 100);
	EXPECT_GT(bounded, 100);
	EXPECT_GT(fresh, 100);
}

} // namespace
