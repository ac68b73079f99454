/*
 * The simulated kernel's state as the operator's tool reaches it: the sim
 * root, its locked atomic file updates, and the field layout of the stored
 * structure.  Commands of the system use liblim.h instead.
 */
#ifndef TULM_LIM_SIM_H
#define TULM_LIM_SIM_H

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "kernel_limits.h"

/* Kinds of the structure's fields, as stored big-endian by the kernel. */
enum LimFieldKind : uint8_t {
	LIM_U16,
	LIM_S16,
	LIM_U32,
	LIM_U64,
	LIM_F64,
};

struct LimField {
	const char *name;
	uint16_t offset;
	LimFieldKind kind;
};

extern "C" {

/* Every named field in offset order, ended by a row with a null name. */
extern const LimField limFields[];

const LimField *limFieldByName(const char *name);
void limToKernel(const KernelLimits *src, unsigned char *dst);
void limFromKernel(const unsigned char *src, KernelLimits *dst);

/*
 * The sim root, decided once per process.  Paths below are relative to it
 * ("kernel/limits").  Functions return 0 or -1 with errno set.  Writers
 * (limSimWriteFile, limSimStore) are called with the lock held, and remove
 * what writers killed midway left in the directory they write to.
 */
const char *limSimRoot(void);
char *limSimPath(const char *rel);
int limSimLock(void);
void limSimUnlock(int fd);
int limSimWriteFile(const char *rel, const void *data, std::size_t len);
ssize_t limSimReadFile(const char *rel, void *buf, std::size_t size);
int limSimRemove(const char *rel);
int limSimMkdirs(const char *rel);

/*
 * Reads the current (or with initial the initial) structure: exactly
 * KERNEL_LIMITS_SIZE bytes, else -1 with EIO.  The current one reports the
 * fileopen bit from the presence of the database record.
 */
int limSimLoad(int initial, KernelLimits *dst);
int limSimStore(int initial, const KernelLimits *src);

/* An errno from its symbolic name ("EIO") or its number; 0 when unknown. */
int limErrnoByName(const char *name);
}

#endif
