/*
 * The simulated kernel's state as the operator's tool reaches it: the sim
 * root's layout, its locked atomic file updates, the calls its faults file
 * names, and the stored structure's fields by name and in bytes (the field
 * table itself is liblim.h's).  Commands of the system use liblim.h instead.
 */
#ifndef TULM_LIM_SIM_H
#define TULM_LIM_SIM_H

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "kernel_limits.h"
#include "liblim.h"

/*
 * The sim root's files, relative to the root: the kernel's own, the system
 * configuration, and the empty database that boot makes.
 */
constexpr char LIM_SIM_KERNEL[] = "kernel";
constexpr char LIM_SIM_LIMITS[] = "kernel/limits";
constexpr char LIM_SIM_INITIAL[] = "kernel/initial";
constexpr char LIM_SIM_DATABASE[] = "kernel/database";
constexpr char LIM_SIM_FAULTS[] = "kernel/faults";
constexpr char LIM_SIM_CALLS[] = "kernel/calls";
constexpr char LIM_SIM_LOCK[] = "kernel/.lock";
constexpr char LIM_SIM_CONFIG[] = "etc/limconf";
constexpr char LIM_SIM_TULMDB[] = "var/tulm/tulmDB";

extern "C" {

/* The calls that the faults file names besides the commands of limits(). */
enum {
	LIM_CALL_LOAD = -1,   /* isQuon's load of the current structure */
	LIM_CALL_CONFIG = -2, /* limReadConfig */
};

/* How limits() runs a command; the kernel's own. */
struct LimCommand;

/* A call that kernel/faults can make fail. */
struct LimCall {
	int cmd;		   /* LIM_CMD_*, LIM_CALL_LOAD or LIM_CALL_CONFIG */
	const char *name;	   /* in kernel/faults: a command's number */
	const LimCommand *command; /* null for a call that is no command */
};

/*
 * Every call in the order limsim lists them, ended by a row with a null
 * name: the one table that limits() dispatches on and that the faults
 * file, limsim fail and its listing name the calls by.
 */
extern const LimCall limCalls[];

/* The call of that name in kernel/faults, or null. */
const LimCall *limCallByName(const char *name);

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

/*
 * The whole of rel in a new block with a NUL after its len bytes, or null
 * with errno.  The caller frees it.
 */
char *limSimReadAll(const char *rel, std::size_t *len);

/* An errno from its symbolic name ("EIO") or its number; 0 when unknown. */
int limErrnoByName(const char *name);

/* One line of kernel/faults, "CMD ERRNO", as written. */
struct LimFault {
	const char *call; /* the CMD word, null on a line without words */
	std::size_t call_len;
	const char *err; /* the ERRNO word, null when there is none */
	std::size_t err_len;
	int value; /* its errno, 0 when absent or unknown */
};

/*
 * Reads the line that starts at line and ends at its newline or at end:
 * '#' starts a comment, blanks split the words, words after the second are
 * ignored.  Returns where the next line starts (end after the last).
 */
const char *limFaultLine(const char *line, const char *end, LimFault *f);

/* Whether f is a line of the call named name ("124", "load", ...). */
bool limFaultIs(const LimFault *f, const char *name);
}

#endif
