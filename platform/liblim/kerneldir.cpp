/*
 * The kernel directory of the sim root: taken under its lock, its two
 * structures, and changes of it made whole with their journal lines; and
 * what the next taker of the lock makes of a change whose writer was killed.
 *
 * A change goes: its new files written aside; the journal's length noted in
 * kernel/pending; its line appended; the renames (or the removal) that put
 * it in place, the first of which makes it visible; the note removed.  A
 * note found by the next writer tells of a writer killed midway: the line
 * after the noted length stays when its change is in place, and is cut off
 * when it is not, so that the journal and the state always agree.
 */
#include "lim_sim.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "liblim.h"
#include "liblim_int.h"

/* Changing calls need write access to kernel/. */
int
lim_may_change(int kernel_dir)
{
	int rc = faccessat(kernel_dir, ".", W_OK, AT_EACCESS);

	if (rc < 0 && (errno == EACCES || errno == EROFS))
		errno = EPERM;
	return rc;
}

static bool
same_file(const struct stat &a, const struct stat &b)
{
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

static int lim_recover(const LimKernel *k);

/*
 * The kernel directory and its lock as the last taker in this process left
 * them, with their identities when opened, so that a run of many calls
 * opens them once.  Both are checked again at every taking: a forced boot
 * may have swapped kernel/ meanwhile, or someone replaced the lock file.
 */
static struct {
	LimKernel k;
	struct stat dir, lock;
} held = { { -1, -1 }, {}, {} };

static void
drop_held(void)
{
	lim_close(held.k.lock);
	lim_close(held.k.dir);
	held.k = { -1, -1 };
}

/*
 * Opens kernel/ and its lock into held where they are not open yet.  Read
 * only: flock needs no more, so anyone who may write kernel/ may take a
 * lock that another user made.  A reader that finds none it can open reads
 * unlocked: no writer has made one, or it is not the reader's to wait on.
 */
static int
open_held(int root, bool exclusive)
{
	if (held.k.dir < 0) {
		held.k.dir = lim_open_beneath(root, LIM_SIM_KERNEL,
		    O_PATH | O_DIRECTORY, 0);
		if (held.k.dir < 0 || fstat(held.k.dir, &held.dir) < 0)
			return -1;
	}
	if (exclusive && lim_may_change(held.k.dir) < 0)
		return -1;
	if (held.k.lock < 0) {
		held.k.lock = lim_open_file(held.k.dir, LIM_KERNEL_LOCK,
		    O_RDONLY | (exclusive ? O_CREAT : 0), 0644, &held.lock);
	}
	return held.k.lock >= 0 || !exclusive ? 0 : -1;
}

/*
 * Whether held is still the root's kernel/ and, where it holds one, that
 * kernel/'s lock.
 */
static bool
still_held(int root)
{
	struct stat now;

	if (fstatat(root, LIM_SIM_KERNEL, &now, AT_SYMLINK_NOFOLLOW) < 0 ||
	    !same_file(now, held.dir))
		return false;
	return held.k.lock < 0 || (fstatat(held.k.dir, LIM_KERNEL_LOCK,
	    &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, held.lock));
}

int
limSimLock(LimKernel *k, bool exclusive)
{
	int root = limSimRootFd();

	k->dir = k->lock = -1;
	if (root < 0)
		return -1;
	for (;;) {
		if (open_held(root, exclusive) < 0) {
			drop_held();
			return -1;
		}
		if (held.k.lock < 0) {
			/* a forced boot may have put a new kernel/ in place */
			if (still_held(root)) {
				*k = held.k;
				return 0;
			}
			drop_held();
			continue;
		}
		while (flock(held.k.lock, exclusive ? LOCK_EX : LOCK_SH) < 0) {
			if (errno != EINTR) {
				drop_held();
				return -1;
			}
		}
		if (still_held(root)) {
			*k = held.k;
			if (exclusive && lim_recover(k) < 0) {
				limSimUnlock(k);
				return -1;
			}
			return 0;
		}
		drop_held();
	}
}

/* Lets go of the lock; the descriptors stay for the next taker. */
void
limSimUnlock(LimKernel *k)
{
	if (k->lock >= 0)
		flock(k->lock, LOCK_UN);
	k->lock = k->dir = -1;
}

const char *
limSimStructureFile(int initial)
{
	return initial ? LIM_KERNEL_INITIAL : LIM_KERNEL_LIMITS;
}

static bool
database_open(const LimKernel *k)
{
	return limSimExistsAt(k->dir, LIM_KERNEL_DATABASE);
}

void
limSimSetFileopen(KernelLimits *s, bool open)
{
	if (open)
		s->flags |= LIM_FLAG_FILEOPEN;
	else
		s->flags &= ~uint32_t{ LIM_FLAG_FILEOPEN };
}

static void
fileopen_from_record(const LimKernel *k, KernelLimits *s)
{
	limSimSetFileopen(s, database_open(k));
}

/*
 * The bytes of a structure file, which must hold exactly the structure's;
 * bytes has room for one more, which tells a longer file.  -1 with EIO for
 * a file of another size, its size in *found unless found is null.
 */
static int
read_bytes(const LimKernel *k, int initial,
    unsigned char (&bytes)[KERNEL_LIMITS_SIZE + 1], long long *found)
{
	ssize_t n = lim_read_file(k->dir, limSimStructureFile(initial), bytes,
	    sizeof bytes, found);

	if (n < 0)
		return -1;
	if (n != static_cast<ssize_t>(KERNEL_LIMITS_SIZE)) {
		errno = EIO;
		return -1;
	}
	return 0;
}

/*
 * Reads a structure file, which must hold exactly the structure's bytes.
 * A file of another size fails with EIO and its size in *found; a failed
 * read leaves *found at -1.  The current structure's fileopen bit is
 * record (0 or 1) when the caller knows it, else looked up (-1).
 */
int
lim_load(const LimKernel *k, int initial, KernelLimits *dst,
    long long *found, int record)
{
	unsigned char bytes[KERNEL_LIMITS_SIZE + 1];

	if (read_bytes(k, initial, bytes, found) < 0)
		return -1;
	limFromKernel(bytes, dst);
	if (!initial)
		limSimSetFileopen(dst, record < 0 ? database_open(k) :
		    record != 0);
	return 0;
}

int
limSimLoad(const LimKernel *k, int initial, KernelLimits *dst)
{
	long long found;

	return lim_load(k, initial, dst, &found, -1);
}

int
limSimStore(const LimKernel *k, int initial, const KernelLimits *src)
{
	KernelLimits s = *src;
	unsigned char bytes[KERNEL_LIMITS_SIZE];

	if (!initial)
		fileopen_from_record(k, &s);
	limToKernel(&s, bytes);
	return limSimWriteFileAt(k->dir, limSimStructureFile(initial), bytes,
	    sizeof bytes);
}

int
limSimStoredHex(const LimKernel *k, char (&hex)[LIM_HEX_SIZE])
{
	unsigned char bytes[KERNEL_LIMITS_SIZE + 1];

	if (read_bytes(k, 0, bytes, nullptr) < 0)
		return -1;
	limToHex(bytes, hex);
	return 0;
}

int
limSimStoreMarked(const LimKernel *k, KernelLimits *s)
{
	unsigned char bytes[KERNEL_LIMITS_SIZE];
	char hex[LIM_HEX_SIZE];
	struct stat st;

	fileopen_from_record(k, s);
	limToKernel(s, bytes);
	limToHex(bytes, hex);
	std::string mark = std::to_string(fstatat(k->dir, LIM_KERNEL_CALLS,
	    &st, AT_SYMLINK_NOFOLLOW) == 0 ? st.st_size : 0) + ' ' + hex + '\n';
	const LimStep step = { LIM_KERNEL_LIMITS, bytes, sizeof bytes, false };
	return limSimCommit(k, LIM_KERNEL_MARKS, mark.data(), mark.size(),
	    &step, 1);
}

/* The note of a change under way: its journal and that journal's length. */
static int
write_note(const LimKernel *k, const char *journal, long long length)
{
	std::string note = std::string(journal) + ' ' +
	    std::to_string(length) + '\n';
	int fd = lim_open_file(k->dir, LIM_KERNEL_PENDING,
	    O_WRONLY | O_CREAT | O_TRUNC, 0644);
	ssize_t n;

	if (fd < 0)
		return -1;
	/* a note cut short is no note: the line had not been begun */
	n = write(fd, note.data(), note.size());
	if (n != static_cast<ssize_t>(note.size())) {
		if (n >= 0)
			errno = ENOSPC;
		lim_close(fd);
		unlinkat(k->dir, LIM_KERNEL_PENDING, 0);
		return -1;
	}
	return close(fd);
}

/*
 * Appends the line whole or not at all; the journal ends at length after.
 * -1 with the write's errno; *cut false when even the line's start could
 * not be cut off again (the note must stay for the next taker to cut it).
 */
static int
append_line(int fd, long long length, const char *line, size_t len,
    bool *cut)
{
	ssize_t n = write(fd, line, len);
	int e;

	*cut = true;
	if (n == static_cast<ssize_t>(len))
		return 0;
	e = n >= 0 ? ENOSPC : errno;
	if (n != 0 && ftruncate(fd, length) < 0)
		*cut = false;
	errno = e;
	return -1;
}

static void
unstage(const LimKernel *k, char (*tmp)[LIM_TMP_NAME_SIZE], size_t n)
{
	int e = errno;

	for (size_t i = 0; i < n; i++)
		if (tmp[i][0] != '\0')
			unlinkat(k->dir, tmp[i], 0);
	errno = e;
}

/* The steps of a change: the visible one first, then what follows it. */
constexpr size_t MAX_STEPS = 4;

int
limSimCommit(const LimKernel *k, const char *journal, const char *line,
    size_t len, const LimStep *steps, size_t nsteps)
{
	char tmp[MAX_STEPS][LIM_TMP_NAME_SIZE] = {};
	const char *created = nullptr;
	struct stat st;
	bool cut;
	int fd = -1, e;
	size_t i;

	if (nsteps > MAX_STEPS) {
		errno = EINVAL;
		return -1;
	}
	lim_sweep(k->dir);
	for (i = 0; i < nsteps; i++)
		if (!steps[i].remove &&
		    lim_stage(k->dir, steps[i].data, steps[i].len, tmp[i]) < 0)
			goto undo;
	if (len > 0) {
		fd = lim_open_file(k->dir, journal, O_WRONLY | O_APPEND, 0,
		    &st);
		/* a journal made here goes again with a change that fails */
		if (fd < 0 && errno == ENOENT && (fd = lim_open_file(k->dir,
		    journal, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0644,
		    &st)) >= 0)
			created = journal;
		if (fd < 0 || write_note(k, journal, st.st_size) < 0)
			goto undo;
		if (append_line(fd, st.st_size, line, len, &cut) < 0) {
			if (cut)
				goto undo_note;
			goto keep_note;
		}
	}
	for (i = 0; i < nsteps; i++) {
		int rc = steps[i].remove ?
		    unlinkat(k->dir, steps[i].name, 0) :
		    renameat(k->dir, tmp[i], k->dir, steps[i].name);
		if (rc < 0 && !(steps[i].remove && errno == ENOENT)) {
			if (i > 0)
				goto landed;
			e = errno;
			if (fd >= 0 && ftruncate(fd, st.st_size) < 0) {
				errno = e;
				goto keep_note;
			}
			errno = e;
			goto undo_note;
		}
		tmp[i][0] = '\0';
	}
	if (fd >= 0) {
		unlinkat(k->dir, LIM_KERNEL_PENDING, 0);
		close(fd);
	}
	return 0;
landed:
	/*
	 * The change is visible, its line written: the note stays for the
	 * next taker of the lock, which finishes what follows.  Without a
	 * journal there is no note, and nobody to finish it: a failure.
	 */
	e = errno;
	unstage(k, tmp, nsteps);
	lim_close(fd);
	errno = e;
	return fd >= 0 ? 0 : -1;
keep_note:
	/* a line that could not be cut off: the next taker cuts it */
	e = errno;
	unstage(k, tmp, nsteps);
	lim_close(fd);
	errno = e;
	return -1;
undo_note:
	unlinkat(k->dir, LIM_KERNEL_PENDING, 0);
undo:
	e = errno;
	unstage(k, tmp, nsteps);
	lim_close(fd);
	if (created != nullptr)
		unlinkat(k->dir, created, 0);
	errno = e;
	return -1;
}

/* The longest line a change writes: a 116 with a path of PATH_MAX. */
constexpr size_t MAX_LINE = 8192;

/*
 * Reads the note of a killed writer, if any: its journal's name and length.
 * A note cut short (no newline) was being written when the writer died,
 * before its line was begun.  Returns 1 for a note, 2 for one cut short,
 * 0 for none, -1 when it cannot be read.
 */
static int
read_note(const LimKernel *k, std::string *journal, long long *length)
{
	char text[128];
	ssize_t n = lim_read_file(k->dir, LIM_KERNEL_PENDING, text,
	    sizeof text, nullptr);
	const char *space, *end;

	if (n < 0)
		return errno == ENOENT ? 0 : -1;
	end = static_cast<const char *>(memchr(text, '\n',
	    static_cast<size_t>(n)));
	space = static_cast<const char *>(memchr(text, ' ',
	    static_cast<size_t>(n)));
	if (end == nullptr || space == nullptr || space > end)
		return 2;
	journal->assign(text, static_cast<size_t>(space - text));
	if (*journal != LIM_KERNEL_CALLS && *journal != LIM_KERNEL_MARKS)
		return 2;
	auto r = std::from_chars(space + 1, end, *length);
	return r.ec == std::errc() && r.ptr == end && *length >= 0 ? 1 : 2;
}

/*
 * Whether the bytes after length are one whole line whose change landed:
 * 1 or 0, or -1 when they cannot be read, which is no verdict.
 */
static int
keeps_line(const LimKernel *k, const char *journal, int fd, long long length,
    long long size)
{
	char line[MAX_LINE];
	size_t len = static_cast<size_t>(size - length);
	ssize_t n;

	if (size - length > static_cast<long long>(sizeof line))
		return 0;
	if ((n = pread(fd, line, len, length)) < 0)
		return -1;
	if (n != static_cast<ssize_t>(len) || len == 0 || line[len - 1] != '\n')
		return 0;
	if (memchr(line, '\n', len - 1) != nullptr)
		return 0;
	return lim_landed(k, journal, line, len - 1) ? 1 : 0;
}

/* The journal line after the noted length: kept when its change landed. */
static int
settle_line(const LimKernel *k, const std::string &journal, long long length)
{
	struct stat st;
	int fd = lim_open_file(k->dir, journal.c_str(), O_RDWR, 0, &st);
	int keep = 0;

	if (fd < 0)
		return errno == ENOENT ? 0 : -1;
	if ((st.st_size > length &&
	    (keep = keeps_line(k, journal.c_str(), fd, length,
		st.st_size)) < 0) || (keep == 0 && st.st_size > length &&
	    ftruncate(fd, length) < 0)) {
		lim_close(fd);
		return -1;
	}
	return close(fd);
}

/*
 * Settles what a killed writer left: its journal line cut off unless its
 * change landed, and the stored fileopen bit, which a 116 writes after its
 * visible step, put in step with the record.
 */
static int
lim_recover(const LimKernel *k)
{
	std::string journal;
	long long length = 0;
	KernelLimits s;
	unsigned char stored[KERNEL_LIMITS_SIZE + 1];
	int note = read_note(k, &journal, &length);

	if (note <= 0)
		return note;
	if (note == 1 && settle_line(k, journal, length) < 0)
		return -1;
	if (read_bytes(k, 0, stored, nullptr) == 0) {
		limFromKernel(stored, &s);
		KernelLimits in_step = s;
		fileopen_from_record(k, &in_step);
		if (in_step.flags != s.flags && limSimStore(k, 0, &s) < 0)
			return -1;
	}
	return unlinkat(k->dir, LIM_KERNEL_PENDING, 0) < 0 && errno != ENOENT ?
	    -1 : 0;
}
