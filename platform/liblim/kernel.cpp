/*
 * The simulated kernel's limits call with the table of the calls its
 * faults file names, its check that changes nothing, the load of the
 * current structure and the read of the open database's path.  Every
 * changing command runs under the kernel lock, replaces its files
 * atomically and appends one journal line once the change is in place.
 */
#include "liblim.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "lim_internal.h"
#include "lim_sim.h"
#include "liblim_int.h"

/* The kernel keeps these flags of its own across a whole-structure write. */
constexpr uint32_t KERNEL_OWN_FLAGS = LIM_FLAG_FILEOPEN | LIM_FLAG_INSTALLED;

/*
 * Each command in two steps: a check that changes nothing and fails as the
 * command would, loading the current structure into cur, then the change.
 * limits() runs both under the lock; limCheck() runs the check alone.  All
 * take the call's value and address; each names those its command uses
 * (145's value is the caller's scratch word, which stays as it is).
 */
static int
check_limits(uintptr_t, void *, KernelLimits *cur)
{
	return limSimLoad(0, cur);
}

static int
set_limits(uintptr_t, void *address, KernelLimits *cur, std::string *journal)
{
	KernelLimits k = *static_cast<const KernelLimits *>(address);
	unsigned char bytes[KERNEL_LIMITS_SIZE];
	static const char hex[] = "0123456789abcdef";

	k.idle_uid = cur->idle_uid;
	k.lost_uid = cur->lost_uid;
	k.flags = (k.flags & ~KERNEL_OWN_FLAGS) |
	    (cur->flags & KERNEL_OWN_FLAGS);
	if (limSimStore(0, &k) < 0)
		return -1;
	limToKernel(&k, bytes);
	journal->reserve(journal->size() + 2 * sizeof bytes + 1);
	for (unsigned char b : bytes) {
		*journal += hex[b >> 4];
		*journal += hex[b & 15];
	}
	return 0;
}

static int
check_lnode(uintptr_t value, void *, KernelLimits *cur)
{
	if (value > UINT32_MAX) {
		errno = EINVAL;
		return -1;
	}
	return limSimLoad(0, cur);
}

static int
set_lnode(uint32_t KernelLimits::*field, uintptr_t value, KernelLimits *cur,
    std::string *journal)
{
	char digits[24];

	cur->*field = static_cast<uint32_t>(value);
	if (limSimStore(0, cur) < 0)
		return -1;
	journal->append(digits, std::to_chars(digits, digits + sizeof digits,
	    value).ptr);
	return 0;
}

static int
set_idle(uintptr_t value, void *, KernelLimits *cur, std::string *journal)
{
	return set_lnode(&KernelLimits::idle_uid, value, cur, journal);
}

static int
set_lost(uintptr_t value, void *, KernelLimits *cur, std::string *journal)
{
	return set_lnode(&KernelLimits::lost_uid, value, cur, journal);
}

/* A path must name a file the caller may read and write; null closes. */
static int
check_database(uintptr_t, void *address, KernelLimits *cur)
{
	auto *path = static_cast<const char *>(address);
	int fd;

	if (limSimLoad(0, cur) < 0)
		return -1;
	if (path == nullptr)
		return 0;
	if ((fd = lim_open_in_root(path)) < 0)
		return -1;
	close(fd);
	return 0;
}

/* Opens (path) or closes (null) the database: record first, then the bit. */
static int
set_database(uintptr_t, void *address, KernelLimits *cur,
    std::string *journal)
{
	auto *path = static_cast<const char *>(address);

	if (path != nullptr) {
		std::string line = path;
		line += '\n';
		if (limSimWriteFile(LIM_SIM_DATABASE, line.data(),
			line.size()) < 0)
			return -1;
		*journal += path;
	} else {
		if (limSimRemove(LIM_SIM_DATABASE) < 0)
			return -1;
		*journal += '-';
	}
	return limSimStore(0, cur);
}

static int
check_initial(uintptr_t, void *, KernelLimits *cur)
{
	return limSimLoad(1, cur);
}

static int
read_initial(uintptr_t, void *address, KernelLimits *cur, std::string *)
{
	*static_cast<KernelLimits *>(address) = *cur;
	return 0;
}

struct LimCommand {
	bool changing;
	int (*check)(uintptr_t value, void *address, KernelLimits *cur);
	int (*run)(uintptr_t value, void *address, KernelLimits *cur,
	    std::string *journal);
};

/* Whether it changes the kernel, its check, and its change. */
static constexpr LimCommand database = { true, check_database, set_database };
static constexpr LimCommand structure = { true, check_limits, set_limits };
static constexpr LimCommand idle = { true, check_lnode, set_idle };
static constexpr LimCommand lost = { true, check_lnode, set_lost };
static constexpr LimCommand initial = { false, check_initial, read_initial };

constexpr LimCall limCalls[] = {
/*	  cmd                name      command */
	{ LIM_CMD_DATABASE,  "116",    &database },
	{ LIM_CMD_SETLIMITS, "124",    &structure },
	{ LIM_CMD_IDLE,      "130",    &idle },
	{ LIM_CMD_LOST,      "135",    &lost },
	{ LIM_CMD_INITIAL,   "145",    &initial },
	{ LIM_CALL_LOAD,     "load",   nullptr },
	{ LIM_CALL_CONFIG,   "config", nullptr },
	{ 0,                 nullptr,  nullptr },
};

/* Whether name is cmd in decimal, as the faults file names a command. */
static constexpr bool
names_number(const char *name, int cmd)
{
	int n = 0;

	for (; *name >= '0' && *name <= '9'; name++)
		n = n * 10 + (*name - '0');
	return *name == '\0' && n == cmd;
}

static_assert([] {
	for (const LimCall &c : limCalls)
		if (c.command != nullptr && !names_number(c.name, c.cmd))
			return false;
	return true;
}(), "a command is named by its number");

const LimCall *
limCallByName(const char *name)
{
	return lim_row_by_name(limCalls, name);
}

static const LimCall *
call_of(int cmd)
{
	const LimCall *c = limCalls;

	while (c->name != nullptr && c->cmd != cmd)
		c++;
	return c->name != nullptr ? c : nullptr;
}

const char *
lim_call_name(int cmd)
{
	const LimCall *c = call_of(cmd);

	return c != nullptr ? c->name : nullptr;
}

static int
append_journal(const std::string &line)
{
	char *path = limSimPath(LIM_SIM_CALLS);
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
	char *path = limSimPath(LIM_SIM_KERNEL);
	int rc = faccessat(AT_FDCWD, path, W_OK, AT_EACCESS);

	free(path);
	if (rc < 0 && (errno == EACCES || errno == EROFS))
		errno = EPERM;
	return rc;
}

/*
 * How the command runs, or null: with EINVAL for a code that is no
 * command, or with the errno that kernel/faults injects into it.
 */
static const LimCommand *
command(int cmd)
{
	const LimCall *c = call_of(cmd);
	int e;

	if (c == nullptr || c->command == nullptr) {
		errno = EINVAL;
		return nullptr;
	}
	if ((e = lim_fault(cmd)) != 0) {
		errno = e;
		return nullptr;
	}
	return c->command;
}

int
limits(int cmd, uintptr_t value, void *address)
{
	const LimCommand *c = command(cmd);
	KernelLimits cur;
	std::string journal;
	int lock, rc;

	if (c == nullptr)
		return -1;
	if (!c->changing)
		return c->check(value, address, &cur) < 0 ? -1 :
		    c->run(value, address, &cur, &journal);
	if (may_change() < 0 || (lock = limSimLock()) < 0)
		return -1;
	journal = std::to_string(cmd) + ' ';
	rc = c->check(value, address, &cur);
	if (rc == 0)
		rc = c->run(value, address, &cur, &journal);
	if (rc == 0) {
		journal += '\n';
		append_journal(journal);
	}
	limSimUnlock(lock);
	return rc;
}

/*
 * The lock file is created by the first changing call: one that is there
 * must open as the lock opens it; one that is not needs only the write
 * access to kernel/ that may_change checks.
 */
static int
lock_opens(void)
{
	char *path = limSimPath(LIM_SIM_LOCK);
	int fd = open(path, O_RDWR | O_CLOEXEC);

	free(path);
	if (fd < 0)
		return errno == ENOENT ? 0 : -1;
	close(fd);
	return 0;
}

int
limCheck(int cmd, uintptr_t value, void *address)
{
	const LimCommand *c = command(cmd);
	KernelLimits cur;

	if (c == nullptr)
		return -1;
	if (c->changing && (may_change() < 0 || lock_opens() < 0))
		return -1;
	return c->check(value, address, &cur);
}

/* The reason is the errno's own, whatever the command. */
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

	if ((e = lim_fault(LIM_CALL_LOAD)) == 0) {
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
	path = limSimPath(LIM_SIM_LIMITS);
	if (found >= 0)
		QuonError(0, D_(lim_domain(),
		    "%s: damaged kernel structure (%lld bytes, not %zu)"),
		    path, found, sizeof(KernelLimits));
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
	char *text = limSimReadAll(LIM_SIM_DATABASE, &len);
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
	record = limSimPath(LIM_SIM_DATABASE);
	QuonError(0, "%s: %s", record, strerror(e));
	free(record);
	errno = e;
	return nullptr;
}
