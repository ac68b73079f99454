/*
 * The simulated kernel's state as the operator's tool and the scheduler
 * reach it: the sim root's layout, the kernel directory under its lock, whole
 * changes of it with their journal lines, the calls its faults file names,
 * and the stored structure's fields by name and in bytes (the field table
 * itself is liblim.h's).  Commands of the system use liblim.h instead.
 */
#ifndef TULM_LIM_SIM_H
#define TULM_LIM_SIM_H

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "kernel_limits.h"
#include "liblim.h"

/*
 * The sim root's files, relative to the root: the kernel's directory, the
 * system configuration, and the empty database that boot makes.
 */
constexpr char LIM_SIM_KERNEL[] = "kernel";
constexpr char LIM_SIM_CONFIG[] = "etc/limconf";
constexpr char LIM_SIM_TULMDB[] = "var/tulm/tulmDB";

/*
 * The kernel's own files, in its directory: the two structures, the record
 * of the open database, the faults, the journal of calls, the marks of
 * changes made outside any call (limsim's), the mark of a change under way,
 * the scheduler's state and the lock.
 */
constexpr char LIM_KERNEL_LIMITS[] = "limits";
constexpr char LIM_KERNEL_INITIAL[] = "initial";
constexpr char LIM_KERNEL_DATABASE[] = "database";
constexpr char LIM_KERNEL_FAULTS[] = "faults";
constexpr char LIM_KERNEL_CALLS[] = "calls";
constexpr char LIM_KERNEL_MARKS[] = "marks";
constexpr char LIM_KERNEL_PENDING[] = "pending";
constexpr char LIM_KERNEL_SCHED[] = "sched";
constexpr char LIM_KERNEL_LOCK[] = ".lock";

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

/* The kernel's bytes as the journal writes them: two lower-case digits each. */
constexpr std::size_t LIM_HEX_SIZE = 2 * KERNEL_LIMITS_SIZE + 1;
void limToHex(const unsigned char *bytes, char (&hex)[LIM_HEX_SIZE]);

/*
 * The statistics fields, which the kernel keeps as its own across a whole
 * write once the scheduler has written them: the tail of limFields, from
 * active_users on.
 */
extern const LimField *const limStatFields;

/* Copies the fields of the table fields from src into dst. */
void limCopyFields(KernelLimits *dst, const KernelLimits *src,
    const LimField *fields);

/*
 * The sim root, decided once per process, and the descriptor that every
 * file of it is reached from (-1 with errno while there is no root).
 * Paths below are relative to a directory descriptor (the root's, or the
 * kernel directory's) and are resolved beneath it without following any
 * symbolic link; what should be a regular file and is not is refused at
 * once (EISDIR for a directory, EINVAL for anything else), never waited
 * on.  Functions return 0 or -1 with errno set.
 */
const char *limSimRoot(void);
int limSimRootFd(void);
/* root/rel and root/kernel/name in new blocks, for messages. */
char *limSimPath(const char *rel);
char *limSimKernelPath(const char *name);

/*
 * The kernel directory with its lock taken: exclusive for a writer, which
 * first settles what a writer killed midway left (its journal line kept or
 * dropped by whether its change landed), or shared for a reader, which
 * reads unlocked where no writer ever made the lock.  A forced boot that
 * puts a new directory in place meanwhile is followed: the directory held
 * is the root's kernel/ for as long as the lock is.  ENOENT: no kernel/.
 */
struct LimKernel {
	int dir;  /* kernel/ */
	int lock; /* its lock, -1 for a reader that found none */
};
int limSimLock(LimKernel *k, bool exclusive);
void limSimUnlock(LimKernel *k);

/*
 * Replaces rel whole (a temporary file in its directory, flushed, renamed
 * over it) under the kernel lock; removes what writers killed midway left
 * in that directory.  limSimReadFile reads from the root's descriptor.
 */
int limSimWriteFileAt(int dirfd, const char *rel, const void *data,
    std::size_t len);
ssize_t limSimReadFile(const char *rel, void *buf, std::size_t size);
/*
 * The whole of rel in a new block with a NUL after its len bytes, or null
 * with errno.  The caller frees it.
 */
char *limSimReadAllAt(int dirfd, const char *rel, std::size_t *len);
/* The same of the open fd from where it stands; fd stays open. */
char *limSimReadAllFd(int fd, std::size_t *len);
/*
 * Opens the database path as the kernel's 116 resolves it, inside the root,
 * for reading; -1 with errno.
 */
int limSimOpenDatabase(const char *path);

/* Opens a regular file rel with flags, refusing anything else at once. */
int limSimOpenFile(int dirfd, const char *rel, int flags);
/* Removes a file, never what a link names; an absent one is no failure. */
int limSimRemoveAt(int dirfd, const char *rel);
/* Whether anything (a link too) is at rel. */
bool limSimExistsAt(int dirfd, const char *rel);
/* mkdir -p of rel beneath the root. */
int limSimMkdirs(const char *rel);
/* Removes the directory name of dirfd with all it holds, following no link. */
int limSimRemoveTree(int dirfd, const char *name);

/*
 * Reads the current (or with initial the initial) structure of a kernel
 * directory: exactly KERNEL_LIMITS_SIZE bytes, else -1 with EIO.  The
 * current one reports the fileopen bit from the presence of the database
 * record.  A store of the current one keeps that bit in step with it.
 */
int limSimLoad(const LimKernel *k, int initial, KernelLimits *dst);
/* The file of the current (or the initial) structure. */
const char *limSimStructureFile(int initial);
/* Sets or clears the fileopen bit of s: whether a database is open. */
void limSimSetFileopen(KernelLimits *s, bool open);
int limSimStore(const LimKernel *k, int initial, const KernelLimits *src);

/*
 * One file that a change of the kernel replaces with data or removes, in
 * the kernel directory.
 */
struct LimStep {
	const char *name;
	const void *data;
	std::size_t len;
	bool remove;
};

/*
 * Makes a change of the kernel directory whole, under the exclusive lock:
 * every new file is written aside first; then the line (newline included)
 * is appended to the journal (LIM_KERNEL_CALLS, or LIM_KERNEL_MARKS for a
 * change made outside any call) under a mark of the change under way;
 * then the steps are made in order, the first one being the one that makes
 * the change visible.  A failure before that leaves every file as it was
 * and the journal without the line; a kill anywhere is settled by the next
 * taker of the lock.  An empty line writes no journal and no mark: a kill
 * between its steps leaves the first made and the rest not, so the caller
 * puts first the step whose loss would cost the most.  0 or -1 with errno.
 */
int limSimCommit(const LimKernel *k, const char *journal, const char *line,
    std::size_t len, const LimStep *steps, std::size_t nsteps);

/* The stored structure of a kernel directory in the journal's hex form. */
int limSimStoredHex(const LimKernel *k, char (&hex)[LIM_HEX_SIZE]);

/*
 * Stores the current structure s, made outside any call, under a mark of
 * the journal's length (so that the journal's replay credits it to no
 * call).  The fileopen bit follows the record.
 */
int limSimStoreMarked(const LimKernel *k, KernelLimits *s);

/*
 * Boots the root as limsim boot does (with force, replacing a booted
 * kernel/ by a new one swapped in at once), with hz clock ticks a second.
 * Returns 0; 1 when the root is booted already and force is false; 2 when
 * it booted but the old kernel directory, swapped out, could not be
 * removed (*what its name); or -1 with errno and *what the file that
 * failed.  *what is root-relative and static.
 */
int limSimBoot(bool force, int16_t hz, const char **what);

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
