/*
 * The scanning module's scanners on typical and on long input: intervals,
 * numbers with units, dates, token lookup, and the line reader over lines
 * of kilobytes to megabytes.  Long input shows that each costs linear time.
 */
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

#include "liblim.h"
#include "scanvals.h"

/* The program's globals for liblim, defined once for the whole executable. */
LIM_PROGRAM_GLOBALS;

namespace {

int
interval(const char *text)
{
	int seconds;

	return scanvals::scaninterval(text, &seconds);
}

int
number(const char *text)
{
	scanvals::ScanValue v{};

	v.type = 0x1000005;
	return scanvals::scannum(text, &v);
}

int
date(const char *text)
{
	int32_t t;

	return scanvals::scandate(text, &t);
}

/* A miss walks every row of the table. */
int
flag_name(const char *text)
{
	int value;

	return scanvals::lookup_token(text, scanvals::flag_values, &value, 0);
}

void
BM_scan(benchmark::State &state, int (*scan)(const char *), const char *text)
{
	for (auto _ : state)
		benchmark::DoNotOptimize(scan(text));
}
BENCHMARK_CAPTURE(BM_scan, scaninterval, interval, "1w2d23h59m59s");
BENCHMARK_CAPTURE(BM_scan, scannum, number, "10K.h");
BENCHMARK_CAPTURE(BM_scan, scandate_first_row, date, "1989/01/02 14:30.00");
BENCHMARK_CAPTURE(BM_scan, scandate_minute, date, "30");
BENCHMARK_CAPTURE(BM_scan, scandate_last_row, date, ".");
BENCHMARK_CAPTURE(BM_scan, lookup_token, flag_name, "x");

/* The text is piece repeated state.range(0) times. */
void
BM_scan_long(benchmark::State &state, int (*scan)(const char *),
    const char *piece)
{
	std::string text;

	for (int64_t i = 0; i < state.range(0); i++)
		text += piece;
	for (auto _ : state)
		benchmark::DoNotOptimize(scan(text.c_str()));
	state.SetBytesProcessed(state.iterations() *
	    static_cast<int64_t>(text.size()));
}
/* many components: a unit lookup must not convert the rest of the text */
BENCHMARK_CAPTURE(BM_scan_long, scaninterval, interval, "0s")
    ->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK_CAPTURE(BM_scan_long, lookup_token, flag_name, "x")
    ->Arg(1 << 10)->Arg(1 << 20);
/* a digit string of any length is refused after one pass */
BENCHMARK_CAPTURE(BM_scan_long, scannum_digits, number, "9")
    ->Arg(1 << 10)->Arg(1 << 16);

void
BM_getline_long_line(benchmark::State &state)
{
	std::string text(static_cast<size_t>(state.range(0)), 'x');
	FILE *f;

	text += '\n';
	if ((f = fmemopen(text.data(), text.size(), "r")) == nullptr) {
		state.SkipWithError("fmemopen failed");
		return;
	}
	for (auto _ : state) {
		rewind(f);
		benchmark::DoNotOptimize(scanvals::getline(f));
	}
	fclose(f);
	state.SetBytesProcessed(state.iterations() *
	    static_cast<int64_t>(text.size()));
}
/* the same bytes per second at every length: growth is geometric */
BENCHMARK(BM_getline_long_line)->Arg(1 << 12)->Arg(1 << 16)->Arg(1 << 20)
    ->Arg(1 << 24);

} // namespace
