/*
 * scaninterval on the input as typed: an interval it takes is not negative
 * and reads back the same from its own formatting, whole or cut to a width.
 */
#include <cstdint>
#include <cstdlib>

#include "harness.h"
#include "scanvals.h"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	char *text = fuzz_text(data, size);
	int seconds, again;

	if (scanvals::scaninterval(text, &seconds) == 0) {
		fuzz_require(seconds >= 0, "an interval is not negative");
		const char *back = scanvals::intervaltos(seconds, 0);

		fuzz_require(scanvals::scaninterval(back, &again) == 0 &&
		    again == seconds, "a formatted interval reads back");
		/* the cut forms are looked at by the sanitizers only */
		scanvals::intervaltos(seconds, static_cast<int>(size % 24));
	}
	free(text);
	return 0;
}
