/*
 * The simulated kernel's limits call with the table of the calls its
 * faults file names, its check that changes nothing, the load of the
 * current structure and the read of the open database's path.  Every
 * changing command runs under the kernel lock and makes its change whole,
 * journal line included (kerneldir.cpp); readers take the structure and the
 * database record under the shared lock, from one moment.
 */
#include "liblim.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "lim_internal.h"
#include "lim_sim.h"
#include "liblim_int.h"

/* The kernel keeps these flags of its own across a whole-structure write. */
constexpr uint32_t KERNEL_OWN_FLAGS = LIM_FLAG_FILEOPEN | LIM_FLAG_INSTALLED;

/*
 * The last reading of the current structure in this process: the database
 * record read with it, so that a report takes both from one moment.  A
 * change made by this process makes it stale.
 */
static struct {
	bool valid;
	char *record; /* null: none open, or unreadable (err) */
	int err;
} reading;

static void
forget_reading(void)
{
	free(reading.record);
	reading = {};
}

/* The journal line of a command: its number, a blank, its argument. */
static std::string
call_line(int cmd, std::string_view arg)
{
	std::string line = std::to_string(cmd);

	line += ' ';
	line += arg;
	line += '\n';
	return line;
}

static int
commit_call(const LimKernel *k, int cmd, std::string_view arg,
    const LimStep *steps, size_t n)
{
	std::string line = call_line(cmd, arg);

	return limSimCommit(k, LIM_KERNEL_CALLS, line.data(), line.size(),
	    steps, n);
}


/* Whether the stored structure is the one a line's hex gives. */
static bool
stored_is(const LimKernel *k, std::string_view hex)
{
	char stored[LIM_HEX_SIZE];

	return limSimStoredHex(k, stored) == 0 && hex == stored;
}

/* A structure's commands have nowhere to read or write without one. */
static int
needs_address(const void *address)
{
	if (address != nullptr)
		return 0;
	errno = EFAULT;
	return -1;
}

/*
 * Each command in steps: a check that changes nothing and fails as the
 * command would, loading the current structure into cur; the change; and
 * whether the change that a journal line of it records is in place, for
 * the recovery after a kill.  limits() runs the check and the change under
 * the lock; limCheck() runs the check alone.  All take the call's value
 * and address; each names those its command uses (145's value is the
 * caller's scratch word, which stays as it is).
 */
static int
check_limits(const LimKernel *k, uintptr_t, void *address, KernelLimits *cur)
{
	return needs_address(address) < 0 ? -1 : limSimLoad(k, 0, cur);
}

static int
set_limits(const LimKernel *k, uintptr_t, void *address, KernelLimits *cur)
{
	KernelLimits s = *static_cast<const KernelLimits *>(address);
	unsigned char bytes[KERNEL_LIMITS_SIZE];
	char hex[LIM_HEX_SIZE];

	s.idle_uid = cur->idle_uid;
	s.lost_uid = cur->lost_uid;
	s.flags = (s.flags & ~KERNEL_OWN_FLAGS) |
	    (cur->flags & KERNEL_OWN_FLAGS);
	/* once the scheduler counts, a writer that read before cannot
	 * put its older counts back */
	if (limSimExistsAt(k->dir, LIM_KERNEL_SCHED))
		limCopyFields(&s, cur, limStatFields);
	limToKernel(&s, bytes);
	limToHex(bytes, hex);
	const LimStep step = { LIM_KERNEL_LIMITS, bytes, sizeof bytes, false };
	return commit_call(k, LIM_CMD_SETLIMITS, hex, &step, 1);
}

static bool
limits_landed(const LimKernel *k, std::string_view arg)
{
	return stored_is(k, arg);
}

static int
check_lnode(const LimKernel *k, uintptr_t value, void *, KernelLimits *cur)
{
	if (value > UINT32_MAX) {
		errno = EINVAL;
		return -1;
	}
	return limSimLoad(k, 0, cur);
}

static int
set_lnode(const LimKernel *k, int cmd, uint32_t KernelLimits::*field,
    uintptr_t value, KernelLimits *cur)
{
	unsigned char bytes[KERNEL_LIMITS_SIZE];
	char digits[24];

	cur->*field = static_cast<uint32_t>(value);
	limToKernel(cur, bytes);
	const LimStep step = { LIM_KERNEL_LIMITS, bytes, sizeof bytes, false };
	return commit_call(k, cmd, std::string_view(digits,
	    static_cast<size_t>(std::to_chars(digits, digits + sizeof digits,
	    value).ptr - digits)), &step, 1);
}

static bool
lnode_landed(const LimKernel *k, uint32_t KernelLimits::*field,
    std::string_view arg)
{
	KernelLimits s;
	uint32_t uid;
	auto r = std::from_chars(arg.data(), arg.data() + arg.size(), uid);

	return r.ec == std::errc() && r.ptr == arg.data() + arg.size() &&
	    limSimLoad(k, 0, &s) == 0 && s.*field == uid;
}

static int
set_idle(const LimKernel *k, uintptr_t value, void *, KernelLimits *cur)
{
	return set_lnode(k, LIM_CMD_IDLE, &KernelLimits::idle_uid, value, cur);
}

static bool
idle_landed(const LimKernel *k, std::string_view arg)
{
	return lnode_landed(k, &KernelLimits::idle_uid, arg);
}

static int
set_lost(const LimKernel *k, uintptr_t value, void *, KernelLimits *cur)
{
	return set_lnode(k, LIM_CMD_LOST, &KernelLimits::lost_uid, value, cur);
}

static bool
lost_landed(const LimKernel *k, std::string_view arg)
{
	return lnode_landed(k, &KernelLimits::lost_uid, arg);
}

/* A path must name a file the caller may read and write; null closes. */
static int
check_database(const LimKernel *k, uintptr_t, void *address,
    KernelLimits *cur)
{
	auto *path = static_cast<const char *>(address);
	int fd;

	if (limSimLoad(k, 0, cur) < 0)
		return -1;
	if (path == nullptr)
		return 0;
	if ((fd = lim_open_in_root(path, O_RDWR)) < 0)
		return -1;
	close(fd);
	return 0;
}

/*
 * Opens (path) or closes (null) the database: the record is the visible
 * step, the stored fileopen bit follows it.
 */
static int
set_database(const LimKernel *k, uintptr_t, void *address,
    KernelLimits *cur)
{
	auto *path = static_cast<const char *>(address);
	std::string record = path != nullptr ? std::string(path) + '\n' : "";
	unsigned char bytes[KERNEL_LIMITS_SIZE];
	KernelLimits s = *cur;

	limSimSetFileopen(&s, path != nullptr);
	limToKernel(&s, bytes);
	const LimStep steps[] = {
		{ LIM_KERNEL_DATABASE, record.data(), record.size(),
		    path == nullptr },
		{ LIM_KERNEL_LIMITS, bytes, sizeof bytes, false },
	};
	return commit_call(k, LIM_CMD_DATABASE, path != nullptr ? path : "-",
	    steps, 2);
}

static bool
database_landed(const LimKernel *k, std::string_view arg)
{
	size_t len;
	char *text = limSimReadAllAt(k->dir, LIM_KERNEL_DATABASE, &len);
	bool landed;

	if (text == nullptr)
		return arg == "-" && errno == ENOENT;
	landed = arg != "-" && std::string_view(text, len) ==
	    std::string(arg) + '\n';
	free(text);
	return landed;
}

static int
check_initial(const LimKernel *k, uintptr_t, void *address, KernelLimits *cur)
{
	return needs_address(address) < 0 ? -1 : limSimLoad(k, 1, cur);
}

static int
read_initial(const LimKernel *, uintptr_t, void *address, KernelLimits *cur)
{
	*static_cast<KernelLimits *>(address) = *cur;
	return 0;
}

struct LimCommand {
	bool changing;
	int (*check)(const LimKernel *k, uintptr_t value, void *address,
	    KernelLimits *cur);
	int (*run)(const LimKernel *k, uintptr_t value, void *address,
	    KernelLimits *cur);
	bool (*landed)(const LimKernel *k, std::string_view arg);
};

/* Whether it changes the kernel, its check, its change, and its landing. */
static constexpr LimCommand database = { true, check_database, set_database,
	database_landed };
static constexpr LimCommand structure = { true, check_limits, set_limits,
	limits_landed };
static constexpr LimCommand idle = { true, check_lnode, set_idle,
	idle_landed };
static constexpr LimCommand lost = { true, check_lnode, set_lost,
	lost_landed };
static constexpr LimCommand initial = { false, check_initial, read_initial,
	nullptr };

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

/*
 * A line of the journal names its call by number; a mark (limsim's change
 * outside any call) is "OFFSET HEX" with the structure as it became.
 */
bool
lim_landed(const LimKernel *k, const char *journal, const char *line,
    size_t len)
{
	std::string_view text(line, len);
	size_t space = text.find(' ');

	if (space == std::string_view::npos)
		return false;
	std::string_view word = text.substr(0, space), arg =
	    text.substr(space + 1);
	if (strcmp(journal, LIM_KERNEL_MARKS) == 0)
		return stored_is(k, arg);
	for (const LimCall *c = limCalls; c->name != nullptr; c++)
		if (c->command != nullptr && c->command->landed != nullptr &&
		    word == c->name)
			return c->command->landed(k, arg);
	return false;
}

/* How the command runs, or null with EINVAL for a code that is no command. */
static const LimCommand *
command(int cmd)
{
	const LimCall *c = call_of(cmd);

	if (c == nullptr || c->command == nullptr) {
		errno = EINVAL;
		return nullptr;
	}
	return c->command;
}

/* The check of a command, failing first as kernel/faults makes it fail. */
static int
check(const LimCommand *c, int cmd, const LimKernel *k, uintptr_t value,
    void *address, KernelLimits *cur)
{
	int e = lim_fault_in(k->dir, cmd);

	if (e != 0) {
		errno = e;
		return -1;
	}
	return c->check(k, value, address, cur);
}

int
limits(int cmd, uintptr_t value, void *address)
{
	const LimCommand *c = command(cmd);
	KernelLimits cur;
	LimKernel k;
	int rc;

	if (c == nullptr)
		return -1;
	if (c->changing)
		forget_reading();
	if (limSimLock(&k, c->changing) < 0)
		return -1;
	rc = check(c, cmd, &k, value, address, &cur);
	if (rc == 0)
		rc = c->run(&k, value, address, &cur);
	limSimUnlock(&k);
	return rc;
}

/*
 * The kernel directory without its lock, for a check that takes none: a
 * lock file that is there must open as the lock opens it; one that is not
 * needs only the write access to kernel/ that a change checks.
 */
static int
open_unlocked(LimKernel *k, bool changing)
{
	int root = limSimRootFd();
	int lock;

	k->lock = -1;
	k->dir = root < 0 ? -1 :
	    lim_open_beneath(root, LIM_SIM_KERNEL, O_PATH | O_DIRECTORY, 0);
	if (k->dir < 0 || !changing)
		return k->dir < 0 ? -1 : 0;
	if (lim_may_change(k->dir) < 0)
		return -1;
	lock = lim_open_file(k->dir, LIM_KERNEL_LOCK, O_RDONLY, 0);
	if (lock < 0 && errno != ENOENT)
		return -1;
	lim_close(lock);
	return 0;
}

int
limCheck(int cmd, uintptr_t value, void *address)
{
	const LimCommand *c = command(cmd);
	KernelLimits cur;
	LimKernel k;
	int rc;

	if (c == nullptr)
		return -1;
	rc = open_unlocked(&k, c->changing);
	if (rc == 0)
		rc = check(c, cmd, &k, value, address, &cur);
	lim_close(k.dir);
	return rc;
}

/* The reason is the errno's own, whatever the command. */
const char *
limsysmess(int, int err)
{
	return strerror(err);
}

/*
 * Reads the current structure and the database record from one moment.
 * A record that is there but cannot be read is kept as its errno.
 */
static int
read_current(long long *found, bool *faulted)
{
	LimKernel k;
	size_t len;
	int rc, e;

	forget_reading();
	if (limSimLock(&k, false) < 0)
		return -1;
	if ((e = lim_fault_in(k.dir, LIM_CALL_LOAD)) != 0) {
		limSimUnlock(&k);
		*faulted = true;
		errno = e;
		return -1;
	}
	reading.record = limSimReadAllAt(k.dir, LIM_KERNEL_DATABASE, &len);
	reading.err = reading.record == nullptr && errno != ENOENT ? errno : 0;
	/* a record that is there, readable or not, is a database open */
	rc = lim_load(&k, 0, &Ls, found, reading.record != nullptr ||
	    reading.err != 0);
	reading.valid = rc == 0;
	limSimUnlock(&k);
	return rc;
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
	bool faulted = false;
	char *path;
	int e;

	if (read_current(&found, &faulted) == 0) {
		errno = 0;
		return Ls.flags;
	}
	if ((e = errno) == ENOENT && !faulted) {
		errno = 0;
		return 0;
	}
	path = limSimKernelPath(LIM_KERNEL_LIMITS);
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

/*
 * The record's one line, as 116 wrote it, from the last reading of the
 * current structure when there is one; an absent record is none open.
 */
char *
limDatabasePath(void)
{
	size_t len;
	char *text, *record;
	int e;

	if (reading.valid) {
		text = reading.record != nullptr ? strdup(reading.record) :
		    nullptr;
		e = reading.record != nullptr ? 0 : reading.err;
		if (reading.record != nullptr && text == nullptr)
			QuonError(1, "%s", D_(lim_domain(), "out of memory"));
	} else {
		LimKernel k;
		text = nullptr;
		if (limSimLock(&k, false) == 0) {
			text = limSimReadAllAt(k.dir, LIM_KERNEL_DATABASE, &len);
			e = text == nullptr ? errno : 0;
			limSimUnlock(&k);
		} else
			e = errno;
		if (e == ENOENT)
			e = 0;
	}
	if (text != nullptr) {
		/* the record is one line; the path never holds a newline */
		text[strcspn(text, "\n")] = '\0';
		errno = 0;
		return text;
	}
	if (e == 0) {
		errno = 0;
		return nullptr;
	}
	record = limSimKernelPath(LIM_KERNEL_DATABASE);
	QuonError(0, "%s: %s", record, strerror(e));
	free(record);
	errno = e;
	return nullptr;
}
