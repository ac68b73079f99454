/*
 * scannum with the type word and the accrual quantum taken from the first
 * eight bytes of the input (host order) and the text from the rest: a
 * refused number leaves the result alone, and a number taken is stored in
 * the width its type word selects and in no byte beyond it.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "harness.h"
#include "liblim.h"
#include "scanvals.h"

/* The bytes of the value a type word lets scannum write: huge, long, short. */
static size_t
stored_size(uint32_t type)
{
	if (type & 0x0f000000)
		return 8;
	if (type & 0x00f00000)
		return 4;
	if (type & 0x000f0000)
		return 2;
	return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	scanvals::ScanValue result, before;
	const auto *got = reinterpret_cast<const unsigned char *>(&result.value);
	const auto *was = reinterpret_cast<const unsigned char *>(&before.value);
	uint32_t head[2];
	size_t keep;
	char *text;

	if (size < sizeof head)
		return 0;
	memcpy(head, data, sizeof head);
	limAccrueQuant = head[1];
	text = fuzz_text(data + sizeof head, size - sizeof head);
	memset(&result, 0xa5, sizeof result);
	result.type = head[0];
	memcpy(&before, &result, sizeof result);
	keep = scanvals::scannum(text, &result) == 0 ? stored_size(head[0]) : 0;
	fuzz_require(result.type == before.type, "the type word is left alone");
	fuzz_require(memcmp(got + keep, was + keep, sizeof result.value - keep) ==
	    0, "nothing is written past the type's width, nothing on failure");
	free(text);
	return 0;
}
