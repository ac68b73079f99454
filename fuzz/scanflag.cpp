/*
 * scanflag on the input as typed: a word it takes names a flag value, and
 * a word it refuses leaves the caller's value alone.
 */
#include <cstdint>
#include <cstdlib>

#include "harness.h"
#include "scanvals.h"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	char *text = fuzz_text(data, size);
	int value = -1;

	if (scanvals::scanflag(text, &value) == 0)
		fuzz_require(scanvals::flagtos(value) != nullptr,
		    "a word taken gives a flag value");
	else
		fuzz_require(value == -1, "a word refused leaves the value");
	free(text);
	return 0;
}
