/*
 * The floor of a date that no format takes: every row of the scanning
 * module's table tried with strptime directly, nothing else.
 */
#ifndef TULM_BENCH_STRPTIME_TABLE_H
#define TULM_BENCH_STRPTIME_TABLE_H

#include <ctime>

#include "scanvals.h"
#include "scanvals_int.h"

inline int
strptime_table(const char *text)
{
	int taken = 0;

	for (const scanvals::DateFormat *f = scanvals::formats;
	     f->format != nullptr; f++) {
		struct tm tm {};
		taken += strptime(text, f->format, &tm) != nullptr;
	}
	return taken;
}

#endif
