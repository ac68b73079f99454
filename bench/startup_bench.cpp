/*
 * Whole runs of the built commands on a freshly booted sim root: the cost a
 * user or a script pays per call, start-up included.
 */
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

#include "bench_root.h"

namespace {

void
run_tulmadm(benchmark::State &state, const std::vector<std::string> &args)
{
	std::vector<std::string> argv = { TULM_BENCH_SBINDIR "/tulmadm" };

	argv.insert(argv.end(), args.begin(), args.end());
	bench_root();
	for (auto _ : state)
		benchmark::DoNotOptimize(bench_run(argv));
}

void
BM_BareQuery(benchmark::State &state)
{
	run_tulmadm(state, {});
}
BENCHMARK(BM_BareQuery)->Unit(benchmark::kMicrosecond);

void
BM_FullReport(benchmark::State &state)
{
	run_tulmadm(state, { "show", "-V", "3" });
}
BENCHMARK(BM_FullReport)->Unit(benchmark::kMicrosecond);

void
BM_SetAndReport(benchmark::State &state)
{
	run_tulmadm(state, { "set", "-v",
	    "delta=4:maxpri=1e10:usagedecay=2:pridecay=10:100:share=y" });
}
BENCHMARK(BM_SetAndReport)->Unit(benchmark::kMicrosecond);

} // namespace
