/*
 * The scanning module's scanners and formatters on typical, longest accepted
 * and refused input: intervals, numbers with units, dates (against trying
 * the table with strptime directly), flag values and token lookup, and the
 * line reader over long lines and over a file of long and short ones.  Long
 * input shows that each costs linear time.
 */
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "liblim.h"
#include "scanvals.h"
#include "scanvals_int.h"
#include "strptime_table.h"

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

int
flag(const char *text)
{
	int value;

	return scanvals::scanflag(text, &value);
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
BENCHMARK_CAPTURE(BM_scan, scaninterval, interval, "1h30m");
BENCHMARK_CAPTURE(BM_scan, scaninterval_longest, interval,
    "3550w3d3h14m7s");
BENCHMARK_CAPTURE(BM_scan, scaninterval_refused, interval, "1h30");
BENCHMARK_CAPTURE(BM_scan, scannum, number, "10K.h");
BENCHMARK_CAPTURE(BM_scan, scannum_longest, number,
    "0xffffffffffffffff");
BENCHMARK_CAPTURE(BM_scan, scannum_refused, number, "10Kx");
BENCHMARK_CAPTURE(BM_scan, scandate_first_row, date, "1989/01/02 14:30.00");
BENCHMARK_CAPTURE(BM_scan, scandate_minute, date, "30");
BENCHMARK_CAPTURE(BM_scan, scandate_last_row, date, ".");
BENCHMARK_CAPTURE(BM_scan, scandate_no_row, date, "x");
BENCHMARK_CAPTURE(BM_scan, strptime_table_no_row, strptime_table, "x");
BENCHMARK_CAPTURE(BM_scan, scanflag, flag, "group");
BENCHMARK_CAPTURE(BM_scan, scanflag_abbreviation, flag, "i");
BENCHMARK_CAPTURE(BM_scan, scanflag_refused, flag, "x");
BENCHMARK_CAPTURE(BM_scan, lookup_token, flag_name, "x");

void
BM_intervaltos(benchmark::State &state)
{
	for (auto _ : state)
		benchmark::DoNotOptimize(scanvals::intervaltos(
		    static_cast<int>(state.range(0)),
		    static_cast<int>(state.range(1))));
}
/* typical, the longest text, and one cut to a width */
BENCHMARK(BM_intervaltos)->Args({ 5400, 0 })->Args({ INT32_MAX, 0 })
    ->Args({ 93784, 3 });

void
BM_timetos(benchmark::State &state)
{
	for (auto _ : state)
		benchmark::DoNotOptimize(scanvals::timetos(599729167));
}
BENCHMARK(BM_timetos);

void
BM_flagtos(benchmark::State &state)
{
	for (auto _ : state)
		benchmark::DoNotOptimize(scanvals::flagtos(3));
}
BENCHMARK(BM_flagtos);

/* The text is piece repeated state.range(0) times. */
void
BM_scan_long(benchmark::State &state, int (*scan)(const char *),
    const char *piece)
{
	std::string text;

	int saved = dup(2), null = open("/dev/null", O_WRONLY);

	for (int64_t i = 0; i < state.range(0); i++)
		text += piece;
	/* the overflow warnings of long digit strings are not the subject */
	dup2(null, 2);
	for (auto _ : state)
		benchmark::DoNotOptimize(scan(text.c_str()));
	dup2(saved, 2);
	close(null);
	close(saved);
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

/* A file of state.range(0) bytes, lines of 990 bytes and of 5 in turn. */
void
BM_getline_mixed_lines(benchmark::State &state)
{
	const std::string pair = std::string(990, 'x') + "\nshort\n";
	std::string text;
	FILE *f;

	while (text.size() < static_cast<size_t>(state.range(0)))
		text += pair;
	if ((f = fmemopen(text.data(), text.size(), "r")) == nullptr) {
		state.SkipWithError("fmemopen failed");
		return;
	}
	for (auto _ : state) {
		rewind(f);
		while (scanvals::getline(f) != nullptr)
			;
	}
	fclose(f);
	state.SetBytesProcessed(state.iterations() *
	    static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_getline_mixed_lines)->Arg(1 << 10)->Arg(1 << 20);

} // namespace
