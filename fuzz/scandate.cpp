/*
 * scandate on the input as typed, relative to the current time: a date it
 * takes, written out in full, reads back as the same local time.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "harness.h"
#include "scanvals.h"

/* The most fields a date can give, in the table's first format. */
static void
write_full(int32_t t, char *buf, size_t size)
{
	time_t tt = t;
	struct tm tm;

	fuzz_require(localtime_r(&tt, &tm) != nullptr &&
	    strftime(buf, size, "%Y/%m/%d %H:%M.%S", &tm) != 0,
	    "a date taken is a local time");
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	char *text = fuzz_text(data, size);
	char full[64], again[64];
	int32_t t, back;

	if (scanvals::scandate(text, &t) == 0) {
		scanvals::timetos(t);
		/*
		 * an hour that summer time repeats reads as either of its
		 * instants, so the local times are compared, not the instants
		 */
		write_full(t, full, sizeof full);
		fuzz_require(scanvals::scandate(full, &back) == 0,
		    "a date written in full reads back");
		write_full(back, again, sizeof again);
		fuzz_require(strcmp(full, again) == 0,
		    "a date written in full reads as the same local time");
	}
	free(text);
	return 0;
}
