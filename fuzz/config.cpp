/*
 * The configuration reader over the input as etc/limconf: whatever the
 * text, the entries it hands out name non-empty words of the string table
 * in line order, and a text it refuses leaves no entries at all.
 */
#include <cstdint>
#include <cstring>

#include "harness.h"
#include "liblim.h"

static void
check_entry(const ConfigEntry *e, uint32_t *line)
{
	const char *name = _Lstring + e->name_offset;

	fuzz_require(e->name_len > 0 && strlen(name) == e->name_len,
	    "an entry's name is its length in the string table");
	fuzz_require(strpbrk(name, " \t\r\f\v\n#") == nullptr,
	    "an entry's name is one word without a comment");
	fuzz_require(e->line >= *line && e->line > 0,
	    "entries come in line order");
	fuzz_require(e->type != LIM_ENTRY_FLAG || e->default_code <= 3,
	    "a flag's default is one of the four");
	*line = e->line;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	LimCursor cursor;
	const ConfigEntry *e;
	uint32_t line = 0, n = 0;
	int rc;

	stub_set_config(data, size);
	limAccrueQuant = 1;
	rc = limReadConfig(0);
	fuzz_require(rc == 0 || rc == -1, "the reader gives 0 or -1");
	fuzz_require(_Lheader != nullptr && _Lstring != nullptr,
	    "a read installs a header and a string table");
	limRewind(&cursor, 0);
	for (; (e = limNext(&cursor)) != nullptr; n++)
		check_entry(e, &line);
	fuzz_require(rc == 0 || n == 0, "a refused text leaves no entries");
	fuzz_require(limAccrueQuant != 0, "the accrual quantum is never 0");
	return 0;
}
