/*
 * The simulated kernel's state directory: where it is, its exclusive lock,
 * whole-file reads and atomic replacements of the files inside it, and the
 * lines of its faults file with the errno names they use.
 */
#include "lim_sim.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lim_internal.h"
#include "liblim.h"
#include "liblim_int.h"

static char *sim_root;

static char *
concat(const char *a, const char *b)
{
	size_t la = strlen(a), lb = strlen(b);
	auto *s = static_cast<char *>(QUON_must_malloc(la + lb + 1));

	memcpy(s, a, la);
	memcpy(s + la, b, lb + 1);
	return s;
}

/* The platform's rule: TULM_SIMROOT, else the XDG state home, else ~. */
const char *
limSimRoot(void)
{
	const char *v;

	if (sim_root != nullptr)
		return sim_root;
	if ((v = getenv("TULM_SIMROOT")) != nullptr && *v != '\0')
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

/* Closes fd, if any, keeping errno as it was. */
static void
close_quietly(int fd)
{
	int e = errno;

	if (fd >= 0)
		close(fd);
	errno = e;
}

/* Takes the kernel's exclusive lock; returns its descriptor or -1. */
int
limSimLock(void)
{
	char *path = limSimPath(LIM_SIM_LOCK);
	int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);

	free(path);
	if (fd < 0)
		return -1;
	while (flock(fd, LOCK_EX) < 0) {
		if (errno != EINTR) {
			close_quietly(fd);
			return -1;
		}
	}
	return fd;
}

void
limSimUnlock(int fd)
{
	close_quietly(fd);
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

/* The temporary files of limSimWriteFile, named by mkostemp. */
constexpr char TMP_TEMPLATE[] = ".tmp.XXXXXX";
constexpr size_t TMP_NAME_LEN = sizeof TMP_TEMPLATE - 1;
constexpr size_t TMP_PREFIX_LEN = TMP_NAME_LEN - 6;

/*
 * Removes the temporary files that writers killed before their rename left
 * in dir.  Every writer of the sim root (the kernel's changing calls, and
 * limsim's boot, poke and fail, whose files lie in kernel/, etc/ and
 * var/tulm/) creates them only in limSimWriteFile while it holds
 * kernel/.lock, and renames or removes them before it lets go; so to the
 * holder of the lock, every such file in the directory is stale.  (A writer
 * that still holds the lock of a kernel/ that a forced boot moved aside may
 * lose its write; that is what forcing means.)
 */
static void
remove_stale_temporaries(const char *dir)
{
	DIR *d = opendir(dir);
	struct dirent *de;

	if (d == nullptr)
		return;
	while ((de = readdir(d)) != nullptr)
		if (strncmp(de->d_name, TMP_TEMPLATE, TMP_PREFIX_LEN) == 0 &&
		    strlen(de->d_name) == TMP_NAME_LEN)
			unlinkat(dirfd(d), de->d_name, 0);
	closedir(d);
}

/*
 * Replaces rel whole: a temporary file in the same directory, flushed, then
 * renamed over the old one, so readers see the old content or the new.  The
 * caller holds the kernel lock.
 */
int
limSimWriteFile(const char *rel, const void *data, size_t len)
{
	char *path = limSimPath(rel);
	const char *slash = strrchr(path, '/');
	size_t dirlen = static_cast<size_t>(slash - path);
	auto *tmp = static_cast<char *>(QUON_must_malloc(dirlen + 16));
	int fd, e;

	memcpy(tmp, path, dirlen);
	tmp[dirlen] = '\0';
	remove_stale_temporaries(tmp);
	tmp[dirlen] = '/';
	memcpy(tmp + dirlen + 1, TMP_TEMPLATE, sizeof TMP_TEMPLATE);
	fd = mkostemp(tmp, O_CLOEXEC);
	if (fd < 0)
		goto fail;
	if (write_all(fd, data, len) < 0 || fsync(fd) < 0 ||
	    fchmod(fd, 0644) < 0) {
		e = errno;
		close(fd);
		unlink(tmp);
		errno = e;
		goto fail;
	}
	if (close(fd) < 0 || rename(tmp, path) < 0) {
		e = errno;
		unlink(tmp);
		errno = e;
		goto fail;
	}
	free(tmp);
	free(path);
	return 0;
fail:
	e = errno;
	free(tmp);
	free(path);
	errno = e;
	return -1;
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

/*
 * Reads at most size bytes of rel; returns the count or -1.  Where length is
 * given it gets the file's whole length, which a full buffer read no further
 * takes from the open file, or -1 when the read failed.
 */
static ssize_t
read_file(const char *rel, void *buf, size_t size, long long *length)
{
	char *path = limSimPath(rel);
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	struct stat st;
	ssize_t n;

	free(path);
	if (length)
		*length = -1;
	if (fd < 0)
		return -1;
	n = read_fd(fd, buf, size);
	if (length && n >= 0)
		*length = static_cast<size_t>(n) == size && fstat(fd, &st) == 0
		    ? static_cast<long long>(st.st_size) : n;
	close_quietly(fd);
	return n;
}

ssize_t
limSimReadFile(const char *rel, void *buf, size_t size)
{
	return read_file(rel, buf, size, nullptr);
}

/* All of rel, however long, in a block that grows as it is read. */
char *
limSimReadAll(const char *rel, size_t *len)
{
	char *path = limSimPath(rel);
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	size_t cap = 4096, got = 0;
	char *buf;

	free(path);
	if (fd < 0)
		return nullptr;
	buf = static_cast<char *>(QUON_must_malloc(cap + 1));
	for (;;) {
		ssize_t n = read_fd(fd, buf + got, cap - got);
		if (n < 0) {
			close_quietly(fd);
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
	close(fd);
	buf[got] = '\0';
	*len = got;
	return buf;
}

int
limSimRemove(const char *rel)
{
	char *path = limSimPath(rel);
	int rc = unlink(path);
	int e = errno;

	free(path);
	if (rc < 0 && e == ENOENT)
		return 0;
	errno = e;
	return rc;
}

/* mkdir -p of root/rel. */
int
limSimMkdirs(const char *rel)
{
	char *path = limSimPath(rel);
	int e = 0;

	for (char *p = path + 1;; p++) {
		if (*p != '/' && *p != '\0')
			continue;
		char c = *p;
		*p = '\0';
		if (mkdir(path, 0755) < 0 && errno != EEXIST)
			e = errno;
		*p = c;
		if (c == '\0')
			break;
	}
	free(path);
	errno = e;
	return e != 0 ? -1 : 0;
}

static const char *
structure_file(int initial)
{
	return initial ? LIM_SIM_INITIAL : LIM_SIM_LIMITS;
}

static int
database_open(void)
{
	char *path = limSimPath(LIM_SIM_DATABASE);
	struct stat st;
	int rc = lstat(path, &st);

	free(path);
	return rc == 0;
}

/*
 * Reads a structure file, which must hold exactly the structure's bytes.
 * A file of another size fails with EIO and its size in *found; a failed
 * read leaves *found at -1.
 */
int
lim_load(int initial, KernelLimits *dst, long long *found)
{
	/* one byte more than the structure tells a longer file */
	unsigned char bytes[KERNEL_LIMITS_SIZE + 1];
	ssize_t n = read_file(structure_file(initial), bytes, sizeof bytes,
	    found);

	if (n < 0)
		return -1;
	if (n != static_cast<ssize_t>(KERNEL_LIMITS_SIZE)) {
		errno = EIO;
		return -1;
	}
	limFromKernel(bytes, dst);
	if (!initial) {
		if (database_open())
			dst->flags |= LIM_FLAG_FILEOPEN;
		else
			dst->flags &= ~uint32_t{ LIM_FLAG_FILEOPEN };
	}
	return 0;
}

int
limSimLoad(int initial, KernelLimits *dst)
{
	long long found;

	return lim_load(initial, dst, &found);
}

/* Stores a structure; the current one keeps its fileopen bit in step. */
int
limSimStore(int initial, const KernelLimits *src)
{
	KernelLimits k = *src;
	unsigned char bytes[KERNEL_LIMITS_SIZE];

	if (!initial) {
		if (database_open())
			k.flags |= LIM_FLAG_FILEOPEN;
		else
			k.flags &= ~uint32_t{ LIM_FLAG_FILEOPEN };
	}
	limToKernel(&k, bytes);
	return limSimWriteFile(structure_file(initial), bytes, sizeof bytes);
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

/* The first line of the call in kernel/faults decides. */
int
lim_fault(int cmd)
{
	const char *name = lim_call_name(cmd);
	std::size_t len = 0;
	char *text = name != nullptr ? limSimReadAll(LIM_SIM_FAULTS, &len) :
	    nullptr;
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
