/*
 * The simulated kernel's limits call, the load of the current structure and
 * the read of the open database's path.
 * Every changing command runs under the kernel lock, replaces its files
 * atomically and appends one journal line once the change is in place.
 */
#include "liblim.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "lim_sim.h"
#include "liblim_int.h"

/* The kernel keeps these flags of its own across a whole-structure write. */
constexpr uint32_t KERNEL_OWN_FLAGS = LIM_FLAG_FILEOPEN | LIM_FLAG_INSTALLED;

static int
set_limits(uintptr_t, void *address, std::string *journal)
{
	KernelLimits cur, k = *static_cast<const KernelLimits *>(address);
	unsigned char bytes[KERNEL_LIMITS_SIZE];
	static const char hex[] = "0123456789abcdef";

	if (limSimLoad(0, &cur) < 0)
		return -1;
	k.idle_uid = cur.idle_uid;
	k.lost_uid = cur.lost_uid;
	k.flags = (k.flags & ~KERNEL_OWN_FLAGS) | (cur.flags & KERNEL_OWN_FLAGS);
	if (limSimStore(0, &k) < 0)
		return -1;
	limToKernel(&k, bytes);
	for (unsigned char b : bytes) {
		*journal += hex[b >> 4];
		*journal += hex[b & 15];
	}
	return 0;
}

static int
set_lnode(uint32_t KernelLimits::*field, uintptr_t value, std::string *journal)
{
	KernelLimits k;

	if (value > UINT32_MAX) {
		errno = EINVAL;
		return -1;
	}
	if (limSimLoad(0, &k) < 0)
		return -1;
	k.*field = static_cast<uint32_t>(value);
	if (limSimStore(0, &k) < 0)
		return -1;
	*journal += std::to_string(value);
	return 0;
}

static int
set_idle(uintptr_t value, void *, std::string *journal)
{
	return set_lnode(&KernelLimits::idle_uid, value, journal);
}

static int
set_lost(uintptr_t value, void *, std::string *journal)
{
	return set_lnode(&KernelLimits::lost_uid, value, journal);
}

/* Opens (path) or closes (null) the database: record first, then the bit. */
static int
set_database(uintptr_t, void *address, std::string *journal)
{
	auto *path = static_cast<const char *>(address);
	KernelLimits k;
	int fd;

	if (limSimLoad(0, &k) < 0)
		return -1;
	if (path != nullptr) {
		std::string line = path;
		if ((fd = lim_open_in_root(path)) < 0)
			return -1;
		close(fd);
		line += '\n';
		if (limSimWriteFile("kernel/database", line.data(),
			line.size()) < 0)
			return -1;
		*journal += path;
	} else {
		if (limSimRemove("kernel/database") < 0)
			return -1;
		*journal += '-';
	}
	return limSimStore(0, &k);
}

static int
read_initial(uintptr_t, void *address, std::string *)
{
	return limSimLoad(1, static_cast<KernelLimits *>(address));
}

static const struct KernelCommand {
	int cmd;
	const char *fault;
	bool changing;
	int (*run)(uintptr_t value, void *address, std::string *journal);
} commands[] = {
/*	  cmd  fault  changing  run */
	{ 116, "116", true,     set_database },
	{ 124, "124", true,     set_limits },
	{ 130, "130", true,     set_idle },
	{ 135, "135", true,     set_lost },
	{ 145, "145", false,    read_initial },
	{ 0,   nullptr, false,  nullptr },
};

static int
append_journal(const std::string &line)
{
	char *path = limSimPath("kernel/calls");
	int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
	ssize_t n;

	free(path);
	if (fd < 0)
		return -1;
	n = write(fd, line.data(), line.size());
	close(fd);
	return n == static_cast<ssize_t>(line.size()) ? 0 : -1;
}

/* Changing calls need write access to kernel/. */
static int
may_change(void)
{
	char *path = limSimPath("kernel");
	int rc = faccessat(AT_FDCWD, path, W_OK, AT_EACCESS);

	free(path);
	if (rc < 0 && (errno == EACCES || errno == EROFS))
		errno = EPERM;
	return rc;
}

int
limits(int cmd, uintptr_t value, void *address)
{
	const KernelCommand *c;
	std::string journal;
	int e, lock, rc;

	for (c = commands; c->run != nullptr && c->cmd != cmd; c++)
		;
	if (c->run == nullptr) {
		errno = EINVAL;
		return -1;
	}
	if ((e = lim_fault(c->fault)) != 0) {
		errno = e;
		return -1;
	}
	if (!c->changing)
		return c->run(value, address, &journal);
	if (may_change() < 0 || (lock = limSimLock()) < 0)
		return -1;
	journal = std::to_string(cmd) + ' ';
	rc = c->run(value, address, &journal);
	if (rc == 0) {
		journal += '\n';
		append_journal(journal);
	}
	limSimUnlock(lock);
	return rc;
}

const char *
limsysmess(int, int err)
{
	return strerror(err);
}

/*
 * Loads the current structure into Ls and returns its flags, with errno 0.
 * An absent system gives 0 with errno 0; a structure that is there but
 * cannot be read, or is damaged, gives 0 with errno set to the cause, after
 * a warning naming the file and the cause.
 */
uint32_t
isQuon(void)
{
	long long found = -1;
	char *path;
	int e;

	if ((e = lim_fault("load")) == 0) {
		if (lim_load(0, &Ls, &found) == 0) {
			errno = 0;
			return Ls.flags;
		}
		if (errno == ENOENT) {
			errno = 0;
			return 0;
		}
		e = errno;
	}
	path = limSimPath("kernel/limits");
	if (found >= 0)
		QuonError(0, D_(lim_domain(),
		    "%s: damaged kernel structure (%lld bytes, not %zu)"),
		    path, found, KERNEL_LIMITS_SIZE);
	else
		QuonError(0, "%s: %s", path, strerror(e));
	free(path);
	errno = e;
	return 0;
}

/* The record's one line, as 116 wrote it; an absent record is none open. */
char *
limDatabasePath(void)
{
	size_t len;
	char *text = limSimReadAll("kernel/database", &len);
	char *record;
	int e;

	if (text != nullptr) {
		/* the record is one line; the path never holds a newline */
		text[strcspn(text, "\n")] = '\0';
		errno = 0;
		return text;
	}
	if ((e = errno) == ENOENT) {
		errno = 0;
		return nullptr;
	}
	record = limSimPath("kernel/database");
	QuonError(0, "%s: %s", record, strerror(e));
	free(record);
	errno = e;
	return nullptr;
}
