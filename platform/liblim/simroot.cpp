/*
 * The simulated kernel's state directory: where it is, the descriptor every
 * file of it is reached from, opens beneath it that follow no link, whole-file
 * reads, atomic replacements and removals, and the lines of its faults file
 * with the errno names they use.
 */
#include "lim_sim.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "lim_internal.h"
#include "liblim.h"
#include "liblim_int.h"

static char *sim_root;
static int root_fd = -1;

static char *
concat(const char *a, const char *b)
{
	size_t la = strlen(a), lb = strlen(b);
	auto *s = static_cast<char *>(QUON_must_malloc(la + lb + 1));

	memcpy(s, a, la);
	memcpy(s + la, b, lb + 1);
	return s;
}

/*
 * The platform's rule: TULM_SIMROOT; else an installed program's configured
 * root; else the XDG state home, else ~.
 */
const char *
limSimRoot(void)
{
	const char *v;

	if (sim_root != nullptr)
		return sim_root;
	if ((v = getenv("TULM_SIMROOT")) != nullptr && *v != '\0')
		sim_root = concat(v, "");
	else if ((v = lim_installed_root()) != nullptr)
		sim_root = concat(v, "");
	else if ((v = getenv("XDG_STATE_HOME")) != nullptr && *v != '\0')
		sim_root = concat(v, "/tulm-sim");
	else {
		v = getenv("HOME");
		if (v == nullptr || *v == '\0') {
			struct passwd *pw = getpwuid(getuid());
			v = pw != nullptr ? pw->pw_dir : "";
		}
		sim_root = concat(v, "/.local/state/tulm-sim");
	}
	return sim_root;
}

/* root/rel in a new block; the caller frees it. */
char *
limSimPath(const char *rel)
{
	const char *root = limSimRoot();
	size_t lr = strlen(root), lrel = strlen(rel);
	auto *s = static_cast<char *>(QUON_must_malloc(lr + lrel + 2));

	memcpy(s, root, lr);
	s[lr] = '/';
	memcpy(s + lr + 1, rel, lrel + 1);
	return s;
}

char *
limSimKernelPath(const char *name)
{
	std::string rel = std::string(LIM_SIM_KERNEL) + '/' + name;

	return limSimPath(rel.c_str());
}

/*
 * The root itself is the one path taken as the user gave it; everything in
 * it is reached from this descriptor.  Kept once it opened: a root that is
 * not there yet may be made by a boot of this very process.
 */
int
limSimRootFd(void)
{
	if (root_fd < 0)
		root_fd = openat(AT_FDCWD, limSimRoot(), O_PATH | O_DIRECTORY |
		    O_CLOEXEC);
	return root_fd;
}

/* Closes fd, if any, keeping errno as it was. */
void
lim_close(int fd)
{
	int e = errno;

	if (fd >= 0)
		close(fd);
	errno = e;
}

/* A directory of a walk, opened without following a link (ELOOP). */
static int
open_directory(int dir, const char *name)
{
	int fd = openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW |
	    O_CLOEXEC);
	struct stat st;

	if (fd < 0 && errno == ENOTDIR && fstatat(dir, name, &st,
	    AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
		errno = ELOOP;
	return fd;
}

/*
 * The walk for kernels without openat2: each directory of rel opened
 * without following a link, the last component too; ".." never climbs.
 */
static int
lim_walk_beneath(int dirfd, const char *rel, int flags, mode_t mode)
{
	char name[NAME_MAX + 1];
	int cur = dirfd, fd;

	for (const char *p = rel;;) {
		size_t len = 0;

		while (p[len] != '\0' && p[len] != '/')
			len++;
		const char *slash = p[len] == '/' ? p + len : nullptr;

		if (len > NAME_MAX) {
			fd = -1;
			errno = ENAMETOOLONG;
		} else if (len == 2 && p[0] == '.' && p[1] == '.') {
			fd = -1;
			errno = EXDEV;
		} else {
			memcpy(name, p, len);
			name[len] = '\0';
			if (slash == nullptr)
				fd = openat(cur, len == 0 ? "." : name,
				    flags | O_NOFOLLOW | O_CLOEXEC, mode);
			else if (len == 0 || strcmp(name, ".") == 0) {
				p = slash + 1;
				continue;
			} else
				fd = open_directory(cur, name);
		}
		if (cur != dirfd)
			lim_close(cur);
		if (fd < 0 || slash == nullptr)
			return fd;
		cur = fd;
		p = slash + 1;
	}
}

/*
 * Opens rel beneath dirfd following no symbolic link (ELOOP) and never
 * leaving it (EXDEV): openat2 where the kernel has it, else the walk.
 */
int
lim_open_beneath(int dirfd, const char *rel, int flags, mode_t mode)
{
	static bool no_openat2;
	struct open_how how {};
	long fd;

	if (!no_openat2) {
		how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
		how.mode = (flags & O_CREAT) != 0 ? mode : 0;
		how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS |
		    RESOLVE_NO_MAGICLINKS;
		fd = syscall(SYS_openat2, dirfd, rel, &how, sizeof how);
		if (fd >= 0 || errno != ENOSYS)
			return static_cast<int>(fd);
		no_openat2 = true;
	}
	return lim_walk_beneath(dirfd, rel, flags, mode);
}

/*
 * Opens a file that must be a regular one, refusing anything else without
 * waiting on it: EISDIR for a directory, EINVAL for a FIFO, a device or a
 * socket.  Regular files take no notice of O_NONBLOCK.
 */
int
lim_open_file(int dirfd, const char *rel, int flags, mode_t mode,
    struct stat *out)
{
	int fd = lim_open_beneath(dirfd, rel, flags | O_NONBLOCK | O_NOCTTY,
	    mode);
	struct stat st;

	if (fd < 0) {
		/* only special files answer an open so */
		if (errno == ENXIO || errno == EAGAIN)
			errno = EINVAL;
		return -1;
	}
	if (fstat(fd, &st) < 0) {
		lim_close(fd);
		return -1;
	}
	if (!S_ISREG(st.st_mode)) {
		close(fd);
		errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
		return -1;
	}
	if (out != nullptr)
		*out = st;
	return fd;
}

int
limSimOpenFile(int dirfd, const char *rel, int flags)
{
	return lim_open_file(dirfd, rel, flags, 0644);
}

/*
 * The directory that holds rel and rel's last component; the directory is
 * dirfd itself (returned as is) when rel has no slash.  -1 with errno.
 */
static int
parent_of(int dirfd, const char *rel, const char **base)
{
	const char *slash = strrchr(rel, '/');

	if (slash == nullptr) {
		*base = rel;
		return dirfd;
	}
	*base = slash + 1;
	std::string dir(rel, static_cast<std::size_t>(slash - rel));
	return lim_open_beneath(dirfd, dir.c_str(), O_PATH | O_DIRECTORY, 0);
}

static void
close_parent(int parent, int dirfd)
{
	if (parent != dirfd)
		lim_close(parent);
}

static int
write_all(int fd, const void *data, size_t len)
{
	auto *p = static_cast<const char *>(data);

	while (len > 0) {
		ssize_t n = write(fd, p, len);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			return -1;
		}
		p += n;
		len -= static_cast<size_t>(n);
	}
	return 0;
}

/* The temporary files of writers: ".tmp." and six characters. */
constexpr char TMP_PREFIX[] = ".tmp.";
constexpr size_t TMP_PREFIX_LEN = sizeof TMP_PREFIX - 1;
static_assert(LIM_TMP_NAME_SIZE == TMP_PREFIX_LEN + 6 + 1);

/* Only names of the temporaries' own form go: nothing else is touched. */
void
lim_sweep(int dir)
{
	int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
	struct dirent *de;

	if (d == nullptr) {
		lim_close(fd);
		return;
	}
	while ((de = readdir(d)) != nullptr)
		if (strncmp(de->d_name, TMP_PREFIX, TMP_PREFIX_LEN) == 0 &&
		    strlen(de->d_name) == LIM_TMP_NAME_SIZE - 1)
			unlinkat(dirfd(d), de->d_name, 0);
	closedir(d);
}

int
lim_stage(int dir, const void *data, size_t len,
    char (&tmp)[LIM_TMP_NAME_SIZE])
{
	static const char chars[] = "abcdefghijklmnopqrstuvwxyz"
				    "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
	unsigned char random[6];
	int fd, e;

	for (int tries = 0;; tries++) {
		if (getrandom(random, sizeof random, 0) !=
		    static_cast<ssize_t>(sizeof random))
			return -1;
		memcpy(tmp, TMP_PREFIX, TMP_PREFIX_LEN);
		for (size_t i = 0; i < sizeof random; i++)
			tmp[TMP_PREFIX_LEN + i] = chars[random[i] %
			    (sizeof chars - 1)];
		tmp[LIM_TMP_NAME_SIZE - 1] = '\0';
		fd = openat(dir, tmp, O_WRONLY | O_CREAT | O_EXCL |
		    O_NOFOLLOW | O_CLOEXEC, 0644);
		if (fd >= 0 || errno != EEXIST || tries == 100)
			break;
	}
	if (fd < 0)
		return -1;
	if (write_all(fd, data, len) < 0 || fsync(fd) < 0 ||
	    fchmod(fd, 0644) < 0) {
		e = errno;
		close(fd);
		unlinkat(dir, tmp, 0);
		errno = e;
		return -1;
	}
	/* a failed close has freed the descriptor all the same */
	if (close(fd) < 0) {
		e = errno;
		unlinkat(dir, tmp, 0);
		errno = e;
		return -1;
	}
	return 0;
}

/*
 * Replaces rel whole: a temporary file in the same directory, flushed, then
 * renamed over the old one, so readers see the old content or the new.  The
 * caller holds the kernel lock.
 */
int
limSimWriteFileAt(int dirfd, const char *rel, const void *data, size_t len)
{
	const char *base;
	int parent = parent_of(dirfd, rel, &base);
	char tmp[LIM_TMP_NAME_SIZE];
	int rc = -1;

	if (parent < 0)
		return -1;
	lim_sweep(parent);
	if (lim_stage(parent, data, len, tmp) == 0) {
		rc = renameat(parent, tmp, parent, base);
		if (rc < 0) {
			int e = errno;
			unlinkat(parent, tmp, 0);
			errno = e;
		}
	}
	close_parent(parent, dirfd);
	return rc;
}

/* Reads at most size bytes from fd; returns the count or -1. */
static ssize_t
read_fd(int fd, void *buf, size_t size)
{
	size_t got = 0;

	while (got < size) {
		ssize_t n = read(fd, static_cast<char *>(buf) + got, size - got);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return -1;
		if (n == 0)
			break;
		got += static_cast<size_t>(n);
	}
	return static_cast<ssize_t>(got);
}

ssize_t
lim_read_file(int dirfd, const char *rel, void *buf, size_t size,
    long long *length)
{
	int fd = lim_open_file(dirfd, rel, O_RDONLY, 0);
	struct stat st;
	ssize_t n;

	if (length)
		*length = -1;
	if (fd < 0)
		return -1;
	n = read_fd(fd, buf, size);
	if (length && n >= 0)
		*length = static_cast<size_t>(n) == size && fstat(fd, &st) == 0
		    ? static_cast<long long>(st.st_size) : n;
	lim_close(fd);
	return n;
}

ssize_t
limSimReadFile(const char *rel, void *buf, size_t size)
{
	int root = limSimRootFd();

	return root < 0 ? -1 : lim_read_file(root, rel, buf, size, nullptr);
}

/* All of fd, however long, in a block that grows as it is read. */
char *
limSimReadAllFd(int fd, size_t *len)
{
	size_t cap = 4096, got = 0;
	char *buf = static_cast<char *>(QUON_must_malloc(cap + 1));

	for (;;) {
		ssize_t n = read_fd(fd, buf + got, cap - got);
		if (n < 0) {
			free(buf);
			return nullptr;
		}
		got += static_cast<size_t>(n);
		if (got < cap)
			break;
		cap *= 2;
		auto *grown = static_cast<char *>(realloc(buf, cap + 1));
		if (grown == nullptr)
			QuonError(1, "%s", D_(lim_domain(), "out of memory"));
		buf = grown;
	}
	buf[got] = '\0';
	*len = got;
	return buf;
}

char *
limSimReadAllAt(int dirfd, const char *rel, size_t *len)
{
	int fd = lim_open_file(dirfd, rel, O_RDONLY, 0);
	char *text;

	if (fd < 0)
		return nullptr;
	text = limSimReadAllFd(fd, len);
	lim_close(fd);
	return text;
}

/* Removes the file rel (never what a link names); an absent one is none. */
int
limSimRemoveAt(int dirfd, const char *rel)
{
	const char *base;
	int parent = parent_of(dirfd, rel, &base);
	int rc;

	if (parent < 0)
		return errno == ENOENT ? 0 : -1;
	rc = unlinkat(parent, base, 0);
	if (rc < 0 && errno == ENOENT)
		rc = 0;
	close_parent(parent, dirfd);
	return rc;
}

/* Whether rel is there beneath dirfd, whatever it is; a link is there. */
bool
limSimExistsAt(int dirfd, const char *rel)
{
	const char *base;
	int parent = parent_of(dirfd, rel, &base);
	struct stat st;
	bool there;

	if (parent < 0)
		return false;
	there = fstatat(parent, base, &st, AT_SYMLINK_NOFOLLOW) == 0;
	close_parent(parent, dirfd);
	return there;
}

/* mkdir -p of rel beneath the root; a link on the way is refused. */
int
limSimMkdirs(const char *rel)
{
	std::string path(rel);
	std::size_t start = 0;
	int root = limSimRootFd(), cur, e = 0;

	if (root < 0)
		return -1;
	cur = root;
	while (start < path.size()) {
		std::size_t slash = path.find('/', start);
		std::string name = path.substr(start, slash == std::string::npos
		    ? std::string::npos : slash - start);
		int fd;

		start = slash == std::string::npos ? path.size() : slash + 1;
		if (name.empty() || name == ".")
			continue;
		if (mkdirat(cur, name.c_str(), 0755) < 0 && errno != EEXIST) {
			e = errno;
			break;
		}
		fd = lim_open_beneath(cur, name.c_str(), O_PATH | O_DIRECTORY,
		    0);
		if (fd < 0) {
			e = errno;
			break;
		}
		if (cur != root)
			close(cur);
		cur = fd;
	}
	if (cur != root)
		close(cur);
	errno = e;
	return e != 0 ? -1 : 0;
}

/*
 * Removes the directory name in dirfd with all it holds, from descriptors
 * alone: a link inside is removed itself, never followed, and a directory
 * swapped for a link meanwhile is not entered.
 */
int
limSimRemoveTree(int dir, const char *name)
{
	int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW |
	    O_CLOEXEC);
	DIR *d;
	struct dirent *de;
	int rc = 0;

	if (fd < 0) {
		if (errno == ENOTDIR || errno == ELOOP)
			return unlinkat(dir, name, 0);
		return -1;
	}
	if ((d = fdopendir(fd)) == nullptr) {
		lim_close(fd);
		return -1;
	}
	while ((de = readdir(d)) != nullptr) {
		if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
			continue;
		if (unlinkat(dirfd(d), de->d_name, 0) == 0)
			continue;
		if ((errno != EISDIR && errno != EPERM) ||
		    limSimRemoveTree(dirfd(d), de->d_name) < 0)
			rc = -1;
	}
	closedir(d);
	if (rc == 0)
		rc = unlinkat(dir, name, AT_REMOVEDIR);
	return rc;
}

/* Every errno name of the C library, aliases included. */
static constexpr struct {
	const char *name;
	int value;
} errno_names[] = {
#include "errno_names.h"
};

/* A number names an errno of the kernel's range, in decimal. */
static constexpr LimIntRule errno_number = { 10, 0, 1, 4095 };

int
limErrnoByName(const char *name)
{
	unsigned long long n;

	if (*name >= '0' && *name <= '9')
		return limScanInteger(name, &errno_number, &n) == 0 ?
		    static_cast<int>(n) : 0;
	for (const auto &e : errno_names)
		if (strcmp(e.name, name) == 0)
			return e.value;
	return 0;
}

static bool
is_blank(char c)
{
	return c == ' ' || c == '\t';
}

/* The next word of [*p, end), moving *p past it; null when none is left. */
static const char *
next_word(const char **p, const char *end, std::size_t *len)
{
	const char *word;

	while (*p < end && is_blank(**p))
		++*p;
	if (*p == end)
		return nullptr;
	word = *p;
	while (*p < end && !is_blank(**p))
		++*p;
	*len = static_cast<std::size_t>(*p - word);
	return word;
}

const char *
limFaultLine(const char *line, const char *end, LimFault *f)
{
	const char *nl = static_cast<const char *>(
	    memchr(line, '\n', static_cast<std::size_t>(end - line)));
	const char *stop = nl != nullptr ? nl : end;
	const char *hash = static_cast<const char *>(
	    memchr(line, '#', static_cast<std::size_t>(stop - line)));
	const char *p = line;

	if (hash != nullptr)
		stop = hash;
	*f = LimFault{};
	f->call = next_word(&p, stop, &f->call_len);
	if (f->call != nullptr)
		f->err = next_word(&p, stop, &f->err_len);
	if (f->err != nullptr) {
		std::string word(f->err, f->err_len);
		f->value = limErrnoByName(word.c_str());
	}
	return nl != nullptr ? nl + 1 : end;
}

bool
limFaultIs(const LimFault *f, const char *name)
{
	return f->call != nullptr && f->call_len == strlen(name) &&
	    memcmp(f->call, name, f->call_len) == 0;
}

/* The first line of the call in the faults file decides. */
static int
fault_in(int dirfd, const char *rel, int cmd)
{
	const char *name = lim_call_name(cmd);
	std::size_t len = 0;
	char *text = name != nullptr && dirfd >= 0 ?
	    limSimReadAllAt(dirfd, rel, &len) : nullptr;
	const char *p = text;
	int e = 0;

	if (text == nullptr)
		return 0;
	while (p < text + len) {
		LimFault f;
		p = limFaultLine(p, text + len, &f);
		if (limFaultIs(&f, name)) {
			e = f.value;
			break;
		}
	}
	free(text);
	return e;
}

int
lim_fault(int cmd)
{
	return fault_in(limSimRootFd(), "kernel/faults", cmd);
}

int
lim_fault_in(int kernel_dir, int cmd)
{
	return fault_in(kernel_dir, LIM_KERNEL_FAULTS, cmd);
}
