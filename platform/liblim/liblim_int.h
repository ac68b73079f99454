/*
 * Declarations shared by the files of the limits library only.
 */
#ifndef TULM_LIBLIM_INT_H
#define TULM_LIBLIM_INT_H

#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>

#include "kernel_limits.h"

/* The library's own message domain, bound on first use. */
const char *lim_domain(void);

/*
 * Opens a database path inside the sim root with flags (O_RDWR for the
 * kernel's open, O_RDONLY for a reader of the file); -1 with errno.
 */
int lim_open_in_root(const char *path, int flags);

/* The root an installed program uses in place of the per-user ones, or null. */
const char *lim_installed_root(void);

/* Closes fd when it is one, keeping errno. */
void lim_close(int fd);

/*
 * Opens rel beneath dirfd without following any symbolic link: openat2, or
 * where the kernel lacks it, a walk one component at a time.
 * lim_open_file also refuses what is not a regular file (EISDIR, EINVAL)
 * without waiting on it, and gives its status in st when asked.
 */
int lim_open_beneath(int dirfd, const char *rel, int flags, mode_t mode);
int lim_open_file(int dirfd, const char *rel, int flags, mode_t mode,
    struct stat *st = nullptr);

/*
 * Reads at most size bytes of rel; returns the count or -1.  Where length is
 * given it gets the file's whole length, or -1 when the read failed.
 */
ssize_t lim_read_file(int dirfd, const char *rel, void *buf, size_t size,
    long long *length);

/* A writer's temporary file, ".tmp." and six characters, with its NUL. */
constexpr size_t LIM_TMP_NAME_SIZE = 12;

/*
 * Removes the temporary files that writers killed before their rename left
 * in dir.  Every writer of the sim root makes them only while it holds the
 * kernel's lock, and renames or removes them before it lets go; so to the
 * holder of the lock, every such file in the directory is stale.
 */
void lim_sweep(int dir);

/* Writes data to a new temporary file in dir, flushed, named in tmp. */
int lim_stage(int dir, const void *data, size_t len,
    char (&tmp)[LIM_TMP_NAME_SIZE]);

struct LimKernel;

/*
 * limSimLoad that also tells the size of a file of the wrong size (-1 when
 * the read itself failed), and takes the presence of the database record
 * (0 or 1) when the caller has read it, else -1.
 */
int lim_load(const LimKernel *k, int initial, KernelLimits *dst,
    long long *found, int record);

/* Whether the caller may change the kernel: EPERM when not. */
int lim_may_change(int kernel_dir);

/*
 * Whether the change that the journal line (without its newline) records
 * is in place in the kernel directory; journal names the journal.
 */
bool lim_landed(const LimKernel *k, const char *journal, const char *line,
    size_t len);

/*
 * The errno injected by kernel/faults into the call cmd (LIM_CMD_*,
 * LIM_CALL_LOAD or LIM_CALL_CONFIG), or 0.
 */
int lim_fault(int cmd);
/* The same, read from the kernel directory a caller holds. */
int lim_fault_in(int kernel_dir, int cmd);

/* The name of the call cmd in kernel/faults, or null for no call. */
const char *lim_call_name(int cmd);

/* The row of a table ended by a null name whose name is name, or null. */
template <typename Row>
const Row *
lim_row_by_name(const Row *table, const char *name)
{
	for (const Row *r = table; r->name != nullptr; r++)
		if (strcmp(r->name, name) == 0)
			return r;
	return nullptr;
}

#endif
