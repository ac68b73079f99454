/*
 * The line reader over the input as a stream: the lines it gives are those
 * of the input in order, each cut at its first NUL, the last one whether
 * or not a newline ends it, and then the end of input for good.
 */
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "harness.h"
#include "scanvals.h"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	/* read-only: the stream never writes to the buffer */
	FILE *stream = fmemopen(const_cast<uint8_t *>(data), size, "r");
	const uint8_t *at = data, *end = data + size;
	char *line;

	fuzz_require(stream != nullptr, "a stream over the input");
	while ((line = scanvals::getline(stream)) != nullptr) {
		const uint8_t *nl, *nul;
		size_t want;

		fuzz_require(at < end, "no line past the end of input");
		nl = static_cast<const uint8_t *>(memchr(at, '\n',
		    static_cast<size_t>(end - at)));
		if (nl == nullptr)
			nl = end;
		nul = static_cast<const uint8_t *>(memchr(at, '\0',
		    static_cast<size_t>(nl - at)));
		want = static_cast<size_t>((nul != nullptr ? nul : nl) - at);
		fuzz_require(strlen(line) == want && memcmp(line, at, want) == 0,
		    "a line is the input's up to its newline or first NUL");
		at = nl < end ? nl + 1 : end;
	}
	fuzz_require(at == end, "every line of the input is read");
	fuzz_require(scanvals::getline(stream) == nullptr,
	    "the end of input stays the end");
	fclose(stream);
	return 0;
}
