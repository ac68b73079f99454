/*
 * The files of a user's control group: the table of them, their parsers,
 * their reads and writes through descriptors kept open from run to run,
 * and the one warning that each fault gets while it lasts.
 */
#include "cgroup_int.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lim_internal.h"

/* The numbers of the files: decimal, no sign, no blank. */
static constexpr LimIntRule u64_rule = { 10, 0, 0, UINT64_MAX };
static constexpr LimIntRule u32_rule = { 10, 0, 0, UINT32_MAX };
static constexpr LimIntRule pid_rule = { 10, 0, 1, INT32_MAX };

/* The longest number the files hold, a NUL after it. */
constexpr std::size_t NUMBER_MAX = 24;

/* The descriptors left to directories and the run's own files. */
constexpr rlim_t KEEP_RESERVE = 256;

/* What a file the daemon reads may take at the most. */
constexpr std::size_t READ_MAX = 16 << 20;

int
cg_scan_span(const char *p, const char *end, const LimIntRule *rule,
    uint64_t *v)
{
	char digits[NUMBER_MAX];
	auto n = static_cast<std::size_t>(end - p);
	unsigned long long bits;

	if (n == 0 || n >= sizeof digits)
		return -1;
	memcpy(digits, p, n);
	digits[n] = '\0';
	if (limScanInteger(digits, rule, &bits) != 0)
		return -1;
	*v = bits;
	return 0;
}

/* A file of one number and its newline. */
static int
scan_single(const char *text, const LimIntRule *rule, uint64_t *v)
{
	const char *end = text + strlen(text);

	if (end > text && end[-1] == '\n')
		end--;
	return cg_scan_span(text, end, rule, v);
}

/* The end of the line at p: its newline, or the text's NUL. */
static const char *
line_end(const char *p)
{
	const char *nl = strchr(p, '\n');

	return nl != nullptr ? nl : p + strlen(p);
}

/* A key of a "key value" file that a parser wants, and what it found. */
struct Key {
	const char *key;
	uint64_t value;
	bool found;
};

/*
 * Reads the values of keys from lines "key value"; other keys are passed
 * over, since the kernel adds new ones.  -1 when a wanted value is no
 * number.
 */
static int
scan_keys(const char *text, Key *keys, std::size_t nkeys)
{
	std::size_t left = nkeys;

	/* the lines after the last key wanted are not read */
	for (const char *p = text; *p != '\0' && left > 0;) {
		const char *end = line_end(p), *blank = strchr(p, ' ');

		for (std::size_t i = 0; blank != nullptr && blank < end &&
		     i < nkeys; i++) {
			std::size_t len = strlen(keys[i].key);

			if (static_cast<std::size_t>(blank - p) != len ||
			    memcmp(p, keys[i].key, len) != 0)
				continue;
			if (cg_scan_span(blank + 1, end, &u64_rule,
				&keys[i].value) != 0)
				return -1;
			left -= keys[i].found ? 0 : 1;
			keys[i].found = true;
		}
		p = *end != '\0' ? end + 1 : end;
	}
	return 0;
}

static int
parse_events(char *text, CgParse *p)
{
	Key keys[] = { { "populated", 0, false } };

	if (scan_keys(text, keys, std::size(keys)) != 0 || !keys[0].found ||
	    keys[0].value > 1)
		return -1;
	p->user->populated = keys[0].value != 0;
	p->user->have |= CG_HAVE_POPULATED;
	return 0;
}

/* One pid a line; the pids go to p->placed when it asks for them. */
static int
parse_procs(char *text, CgParse *p)
{
	bool any = false;

	for (const char *s = text; *s != '\0';) {
		const char *end = line_end(s);
		uint64_t pid;

		if (cg_scan_span(s, end, &pid_rule, &pid) != 0)
			return -1;
		if (p->placed != nullptr)
			p->placed->emplace_back(static_cast<pid_t>(pid),
			    p->user->uid);
		any = true;
		s = *end != '\0' ? end + 1 : end;
	}
	p->user->populated = any;
	p->user->have |= CG_HAVE_POPULATED;
	return 0;
}

static int
parse_cpustat(char *text, CgParse *p)
{
	Key keys[] = { { "usage_usec", 0, false }, { "nice_usec", 0, false } };

	if (scan_keys(text, keys, std::size(keys)) != 0 || !keys[0].found)
		return -1;
	p->user->usage_usec = keys[0].value;
	p->user->have |= CG_HAVE_USAGE;
	/* older kernels give no nice part */
	if (keys[1].found) {
		p->user->nice_usec = keys[1].value;
		p->user->have |= CG_HAVE_NICE;
	}
	return 0;
}

static int
parse_cpuacct(char *text, CgParse *p)
{
	uint64_t ns;

	if (scan_single(text, &u64_rule, &ns) != 0)
		return -1;
	p->user->usage_usec = ns / 1000;
	p->user->have |= CG_HAVE_USAGE;
	return 0;
}

/*
 * Lines "MAJ:MIN rbytes=N wbytes=N rios=N wios=N ...", one a device: the
 * operations are the sum of rios and wios over them.  No device, no line.
 */
static int
parse_io(char *text, CgParse *p)
{
	static const char *const counted[] = { "rios=", "wios=" };
	uint64_t ops = 0;

	for (char *save = nullptr, *w = strtok_r(text, " \n", &save);
	     w != nullptr; w = strtok_r(nullptr, " \n", &save))
		for (const char *c : counted) {
			std::size_t len = strlen(c);
			uint64_t v;

			if (strncmp(w, c, len) != 0)
				continue;
			if (cg_scan_span(w + len, w + strlen(w), &u64_rule,
				&v) != 0 || v > UINT64_MAX - ops)
				return -1;
			ops += v;
		}
	p->user->io_ops = ops;
	p->user->have |= CG_HAVE_IO;
	return 0;
}

static int
parse_memory(char *text, CgParse *p)
{
	if (scan_single(text, &u64_rule, &p->user->memory_bytes) != 0)
		return -1;
	p->user->have |= CG_HAVE_MEMORY;
	return 0;
}

static int
parse_weight(char *text, CgParse *p)
{
	uint64_t v;

	if (scan_single(text, &u32_rule, &v) != 0)
		return -1;
	p->user->weight = static_cast<uint32_t>(v);
	p->user->have |= CG_HAVE_WEIGHT;
	return 0;
}

static int
parse_idle(char *text, CgParse *p)
{
	uint64_t v;

	if (scan_single(text, &u64_rule, &v) != 0 || v > 1)
		return -1;
	p->user->idle = v != 0;
	p->user->have |= CG_HAVE_IDLE;
	return 0;
}

constexpr unsigned USAGE_PARTS = CG_HAVE_USAGE | CG_HAVE_NICE;

constexpr CgFileRow cg_files[CF_COUNT] = {
/*	  name              hier mode      optional parse
	      parts              refresh */
	{ "cgroup.events",  HU,  O_RDONLY, false,   parse_events,
	    CG_HAVE_POPULATED, CG_WATCHED },
	{ "cgroup.procs",   HW,  O_RDWR,   false,   parse_procs,
	    CG_HAVE_POPULATED, CG_EVERY_RUN },
	{ "cgroup.procs",   HU,  O_RDWR,   false,   parse_procs,
	    CG_HAVE_POPULATED, CG_EVERY_RUN },
	{ "cpu.stat",       HU,  O_RDONLY, false,   parse_cpustat,
	    USAGE_PARTS,       CG_EVERY_RUN },
	{ "cpuacct.usage",  HU,  O_RDONLY, false,   parse_cpuacct,
	    USAGE_PARTS,       CG_EVERY_RUN },
	{ "io.stat",        HU,  O_RDONLY, true,    parse_io,
	    CG_HAVE_IO,        CG_SLOW },
	{ "memory.current", HU,  O_RDONLY, true,    parse_memory,
	    CG_HAVE_MEMORY,    CG_SLOW },
	{ "cpu.weight",     HW,  O_RDWR,   false,   parse_weight,
	    CG_HAVE_WEIGHT,    CG_WATCHED },
	{ "cpu.shares",     HW,  O_RDWR,   false,   parse_weight,
	    CG_HAVE_WEIGHT,    CG_WATCHED },
	/* kernels before 5.15 have no cpu.idle */
	{ "cpu.idle",       HW,  O_RDWR,   true,    parse_idle,
	    CG_HAVE_IDLE,      CG_WATCHED },
};

/* The faults that are no errno, by their CG_* code. */
static const struct {
	int cause;
	const char *text;
} causes[] = {
	{ CG_NOT_REGULAR, N_("not a regular file") },
	{ CG_CONTENT,	  N_("unexpected content") },
	{ CG_NUL,	  N_("holds a NUL byte") },
};

void
cg_warn(uint32_t *bits, uint32_t also, unsigned bit, const std::string &what,
    int cause)
{
	const char *text = cause > 0 ? strerror(cause) : "";

	if (((*bits | also) & (1u << bit)) != 0) {
		*bits |= 1u << bit;
		return;
	}
	*bits |= 1u << bit;
	for (const auto &c : causes)
		if (c.cause == cause)
			text = _(c.text);
	QuonError(0, "%s: %s", what.c_str(), text);
}

/*
 * The soft limit of descriptors up to the hard one, once: a tree keeps
 * several open for every user.  Whether there is more room now.
 */
static bool
more_descriptors(void)
{
	static bool raised;
	struct rlimit rl;

	if (raised || getrlimit(RLIMIT_NOFILE, &rl) != 0 ||
	    rl.rlim_cur == rl.rlim_max)
		return false;
	raised = true;
	rl.rlim_cur = rl.rlim_max;
	return setrlimit(RLIMIT_NOFILE, &rl) == 0;
}

int
cg_keep_below(void)
{
	struct rlimit rl;

	more_descriptors();
	if (getrlimit(RLIMIT_NOFILE, &rl) != 0)
		return 0;
	if (rl.rlim_cur <= KEEP_RESERVE)
		return 0;
	return static_cast<int>(std::min<rlim_t>(rl.rlim_cur - KEEP_RESERVE,
	    INT_MAX));
}

int
cg_open_file(int dir, const char *name, int mode)
{
	/* a FIFO or a device in place of a file must never block the run */
	int flags = mode | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
	int fd = openat(dir, name, flags);
	struct stat st;

	if (fd < 0 && errno == EMFILE && more_descriptors())
		fd = openat(dir, name, flags);
	if (fd < 0)
		return -1;
	if (fstat(fd, &st) != 0) {
		int e = errno;
		close(fd);
		errno = e;
		return -1;
	}
	if (!S_ISREG(st.st_mode)) {
		close(fd);
		errno = 0;
		return -1;
	}
	return fd;
}

/*
 * Closes file k of g after a read or a write unless it is kept for the
 * next run: v1's cgroup.procs, and a descriptor the groups' directories
 * and the run's own files may need, are opened anew each time.
 */
static void
done_with(CgTree *t, CgGroup *g, CgFile k)
{
	if (g->fd[k] < 0 || ((t->reopened & (1u << k)) == 0 &&
	    g->fd[k] < t->keep_below))
		return;
	close(g->fd[k]);
	g->fd[k] = -1;
}

int
cg_open_cause(void)
{
	return errno != 0 ? errno : CG_NOT_REGULAR;
}

/* The directory of g in hierarchy h. */
static int
group_dir(const CgTree *t, const CgGroup *g, CgHier h)
{
	return g->dir[t->shared ? HW : h];
}

/* File k of g, opened on first use; -1 with its cause. */
static int
file_fd(CgTree *t, CgGroup *g, CgFile k, int *cause)
{
	int dir = group_dir(t, g, cg_files[k].hier);

	if (g->fd[k] >= 0)
		return g->fd[k];
	if (dir < 0) {
		*cause = ENOENT;
		return -1;
	}
	g->fd[k] = cg_open_file(dir, cg_files[k].name, cg_files[k].mode);
	if (g->fd[k] < 0)
		*cause = cg_open_cause();
	return g->fd[k];
}

ssize_t
cg_read_fd(CgTree *t, int fd)
{
	for (;;) {
		ssize_t n = pread(fd, t->buf.data(), t->buf.size() - 1, 0);

		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 || static_cast<std::size_t>(n) < t->buf.size() - 1)
			return n;
		if (t->buf.size() >= READ_MAX) {
			errno = EFBIG;
			return -1;
		}
		t->buf.resize(t->buf.size() * 2);
	}
}

char *
cg_read(CgTree *t, CgGroup *g, CgFile k)
{
	int cause = 0, fd;
	ssize_t n = 0;

	if ((g->absent & (1u << k)) != 0)
		return nullptr;
	fd = file_fd(t, g, k, &cause);
	if (fd < 0 && cause == ENOENT && cg_files[k].optional) {
		g->absent |= 1u << k;
		return nullptr;
	}
	if (fd >= 0 && (n = cg_read_fd(t, fd)) < 0)
		cause = errno;
	else if (fd >= 0 && memchr(t->buf.data(), '\0',
		     static_cast<std::size_t>(n)) != nullptr)
		cause = CG_NUL;
	done_with(t, g, k);
	if (cause != 0) {
		cg_warn(&g->read_faults, g->write_faults, k, cg_group_path(t,
		    cg_files[k].hier, g->uid, cg_files[k].name), cause);
		return nullptr;
	}
	t->buf[static_cast<std::size_t>(n)] = '\0';
	g->size[k] = static_cast<uint16_t>(std::min<ssize_t>(n, UINT16_MAX));
	return t->buf.data();
}

/*
 * Writes text over fd from its start; a file of size bytes is cut to the
 * length of text after.  0, or an errno.
 */
static int
write_over(int fd, const char *text, off_t size)
{
	std::size_t len = strlen(text);
	ssize_t n;

	while ((n = pwrite(fd, text, len, 0)) < 0 && errno == EINTR)
		;
	if (n < 0)
		return errno;
	if (static_cast<std::size_t>(n) != len)
		return EIO;
	if (size > n && ftruncate(fd, n) != 0)
		return errno;
	return 0;
}

int
cg_put_fd(int fd, const char *text)
{
	struct stat st;

	/* a file removed with its group still takes writes on most file
	 * systems: its group is gone all the same */
	if (fstat(fd, &st) != 0)
		return errno;
	if (st.st_nlink == 0)
		return ENOENT;
	/* control-group files have no size; a plain file keeps no tail of
	 * a longer value */
	return write_over(fd, text, st.st_size);
}

int
cg_put(CgTree *t, CgGroup *g, CgFile k, const char *text)
{
	int cause = 0, fd = file_fd(t, g, k, &cause);

	if (fd < 0)
		return cause;
	/* a watched file that still holds what was read takes no look first:
	 * its removal would have been told (the watch tells a file
	 * unlinked), and its length is known */
	if (g->wd[k] >= 0 && cg_still_holds(t, g, k))
		cause = write_over(fd, text, t->real ? 0 : g->size[k]);
	else
		cause = cg_put_fd(fd, text);
	done_with(t, g, k);
	if (cause == 0)
		g->size[k] = static_cast<uint16_t>(strlen(text));
	return cause;
}

bool
cg_has_word(const std::string &text, const char *word)
{
	std::size_t len = strlen(word);

	for (std::size_t at = text.find(word); at != std::string::npos;
	     at = text.find(word, at + 1))
		if ((at == 0 || isspace(static_cast<unsigned char>(
		    text[at - 1]))) && (at + len == text.size() ||
		    isspace(static_cast<unsigned char>(text[at + len]))))
			return true;
	return false;
}

bool
cg_lists(std::string_view list, std::string_view name)
{
	if (name.empty())
		return list.empty();
	for (;;) {
		std::size_t comma = list.find(',');

		if (list.substr(0, comma) == name)
			return true;
		if (comma == std::string_view::npos)
			return false;
		list.remove_prefix(comma + 1);
	}
}

std::string
cg_slurp(int dir, const char *name)
{
	std::string text;
	char chunk[4096];
	int fd = cg_open_file(dir, name, O_RDONLY);
	ssize_t n;

	if (fd < 0)
		return text;
	while ((n = read(fd, chunk, sizeof chunk)) > 0 ||
	    (n < 0 && errno == EINTR))
		if (n > 0)
			text.append(chunk, static_cast<std::size_t>(n));
	close(fd);
	return text;
}
