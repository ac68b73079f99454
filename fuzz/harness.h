/*
 * What the fuzz targets share: the set-up of the process, the input as the
 * C string a command would be given, the check that ends a run on a broken
 * promise, and the stub kernel's configuration text.
 */
#ifndef TULM_FUZZ_HARNESS_H
#define TULM_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>

/* Thrown by a fatal QuonError under the harness. */
struct FuzzFatal {};

/*
 * LLVMFuzzerInitialize, once per process, is the harness's: the C.UTF-8
 * locale with C messages, a fixed time zone that has summer time, and a
 * fatal QuonError that throws FuzzFatal.
 */

/* The input's bytes up to its first NUL, in a new block the caller frees. */
char *fuzz_text(const uint8_t *data, std::size_t size);

/* Aborts with what was promised unless ok, so that the fuzzer reports it. */
void fuzz_require(bool ok, const char *promise);

/* What the stub kernel's etc/limconf holds; the bytes are not copied. */
void stub_set_config(const void *text, std::size_t size);

#endif
