/*
 * One run of the scheduler's arithmetic over 10, 1,000 and 10,000 users,
 * a tenth of them groups of the others, with usage of every size: the time
 * per user stays the same at every count, since a run is linear.
 */
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

#include "tulm_sched.h"

namespace {

std::vector<SchedNode>
users(size_t n)
{
	std::vector<SchedNode> nodes(n);

	for (size_t i = 0; i < n; i++) {
		SchedNode &node = nodes[i];

		node.uid = static_cast<uint32_t>(1000 + i);
		/* every tenth a group of the nine after it */
		node.group = i % 10 == 0 ? -1 :
		    static_cast<int32_t>(i - i % 10);
		node.shares = static_cast<uint32_t>(1 + i % 7);
		node.cgroups = i % 13 == 0 ? 0 : 1 + (i % 50 == 1 ? 2 : 0);
		node.idle = i == 2;
		node.events.ticks = (i * 7919) % 400;
		node.events.nice_ticks = node.events.ticks / 4;
		node.events.swtch = i % 1000;
		node.usage = i % 17 == 0 ? 0 : pow(1.7, static_cast<double>(
		    i % 40));
		node.group_usage = node.usage * 3;
	}
	return nodes;
}

void
BM_sched_run(benchmark::State &state)
{
	const auto n = static_cast<size_t>(state.range(0));
	const std::vector<SchedNode> before = users(n);
	std::vector<SchedNode> nodes;
	SchedTotals t;
	const SchedParams p = { .share = true, .adjgroups = true,
	    .usage_decay = pow(0.5, 4 / 7200.0), .maxusage = 1e12,
	    .maxuserpri = 5e9, .maxpri = 1e10, .maxushare = 2,
	    .mingshare = 0.5, .asyncnice = 0.1, .tick_cost = 2,
	    .swtch_cost = 1, .bio_cost = 10, .tio_cost = 5, .click_cost = 0,
	    .range = { 100, 1, 10000 } }; /* v2's weights */

	/* each run from the same usage; the copy is a small part of it */
	for (auto _ : state) {
		nodes = before;
		sched_run(&p, nodes.data(), n, &t);
		benchmark::DoNotOptimize(nodes.data());
	}
	state.counters["per_user"] = benchmark::Counter(
	    static_cast<double>(n),
	    benchmark::Counter::kIsIterationInvariantRate |
	    benchmark::Counter::kInvert);
}
BENCHMARK(BM_sched_run)->Arg(10)->Arg(1000)->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

} // namespace
