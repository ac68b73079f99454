/*
 * The set-up and helpers every fuzz target uses.
 */
#include "harness.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "liblim.h"

/*
 * A refusal ends the command with exit(2); the fuzzer must go on with the
 * next input, so the harness alone unwinds instead.
 */
[[noreturn]] static void
unwind(void)
{
	throw FuzzFatal{};
}

extern "C" int
LLVMFuzzerInitialize(int *, char ***)
{
	/* a zone with summer time exercises the dates' daylight-saving probe */
	setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
	tzset();
	if (setlocale(LC_ALL, "C.UTF-8") == nullptr)
		fuzz_require(false, "the C.UTF-8 locale exists");
	setlocale(LC_MESSAGES, "C");
	QuonFatalHook = unwind;
	return 0;
}

char *
fuzz_text(const uint8_t *data, size_t size)
{
	const void *nul = memchr(data, '\0', size);
	size_t len = nul != nullptr ?
	    static_cast<size_t>(static_cast<const uint8_t *>(nul) - data) : size;
	/* exactly the text's size, so that a read past its end is caught */
	auto *text = static_cast<char *>(malloc(len + 1));

	fuzz_require(text != nullptr, "memory for the input");
	memcpy(text, data, len);
	text[len] = '\0';
	return text;
}

void
fuzz_require(bool ok, const char *promise)
{
	if (ok)
		return;
	fprintf(stderr, "fuzz: broken promise: %s\n", promise);
	abort();
}
