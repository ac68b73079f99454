/*
 * tulmadm's own work inside one process, start-up left out: the set parser
 * on long arguments (its cost should grow with the argument alone), and the
 * rendering of the full report and of its JSON form.
 */
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "bench_root.h"
#include "idents.h"
#include "liblim.h"
#include "tulmadm.h"

namespace {

/* Ls as the command loads it, after the start-up of a run. */
const KernelLimits &
started(void)
{
	static KernelLimits loaded = [] {
		bench_root();
		Myname = "tulmadm";
		QuonSetMyname(Myname);
		translate_flag_idents(fidents);
		translate_parameter_idents(pidents);
		if (isQuon() == 0)
			abort();
		initialize_default_Ls(&default_Ls);
		return Ls;
	}();
	return loaded;
}

/* Items the parser takes in any number, none of them asking the kernel. */
std::string
long_argument(std::size_t bytes)
{
	static const char items[] =
	    "delta=4:share=y:maxpri=10:maxushare=2.5:usagedecay=2h:";
	std::string arg;

	while (arg.size() < bytes)
		arg += items;
	arg.pop_back();
	return arg;
}

void
BM_SetParserLongArgument(benchmark::State &state)
{
	const KernelLimits &start = started();
	const std::string arg =
	    long_argument(static_cast<std::size_t>(state.range(0)));
	std::string copy;

	for (auto _ : state) {
		copy = arg; /* the parser cuts its argument in place */
		Ls = start;
		process_p_arg(copy.data());
		benchmark::DoNotOptimize(Ls);
	}
	state.SetBytesProcessed(state.iterations() *
	    static_cast<int64_t>(arg.size()));
}
BENCHMARK(BM_SetParserLongArgument)->Arg(1 << 10)->Arg(1 << 14)->Arg(1 << 18);

/*
 * A report into /dev/null, each one flushed as the command's exit does:
 * show -V 3, and show -j -R with every class of the charges in it.
 */
template <typename Render>
void
BM_Rendering(benchmark::State &state, Render render)
{
	int saved, null;

	Ls = started();
	fflush(stdout);
	saved = dup(1);
	null = open("/dev/null", O_WRONLY);
	dup2(null, 1);
	close(null);
	for (auto _ : state) {
		render();
		fflush(stdout);
	}
	dup2(saved, 1);
	close(saved);
	verbose = 0;
	revealed = 0;
}
BENCHMARK_CAPTURE(BM_Rendering, Report, [] {
	verbose = 3;
	show_status();
});
BENCHMARK_CAPTURE(BM_Rendering, Json, [] {
	revealed = 1;
	show_json();
});

} // namespace
