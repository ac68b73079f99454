/*
 * Booting a sim root: a fresh kernel directory built aside and put in place
 * with one rename (swapped with the old one when forced), or a halted one
 * brought back to its initial structure; the sample configuration and the
 * empty database that a fresh boot writes beside it.
 */
#include "lim_sim.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "liblim.h"
#include "liblim_int.h"

namespace {

const char SAMPLE_LIMCONF[] =
    "# System configuration of the simulated kernel.\n"
    "accrue 60\n"
    "\n"
    "# flag NAME SLOT DEFAULT [WORD]\n"
    "flag flag.nologin 1 clear\n"
    "flag flag.rlimit 2 set\n"
    "flag flag.share 3 inherit\n"
    "flag flag.admin 4 group\n"
    "\n"
    "# attr NAME TYPE\n"
    "attr cpu.limit 1\n"
    "attr disk.limit 4\n";

/* A kernel directory being built, or left by a boot that was killed. */
constexpr char ASIDE_PREFIX[] = ".kernel.";

uint32_t
uid_of(const char *user)
{
	struct passwd *pw = getpwnam(user);

	return pw != nullptr ? pw->pw_uid : 0;
}

/* A plausible structure of a freshly booted kernel. */
KernelLimits
boot_structure(int16_t hz)
{
	KernelLimits k{};
	const double usage_half_life = 2 * 3600.0;

	k.flags = LIM_FLAG_INSTALLED | LIM_FLAG_SHARE | LIM_FLAG_LIMITS;
	k.delta = 4;
	k.maxusers = 100;
	k.maxpri = 1.0e10;
	k.maxuserpri = 5.0e9;
	k.maxusage = 1.0e12;
	k.usage_decay = pow(0.5, k.delta / usage_half_life);
	k.usage_decay_tick = pow(0.5, 1.0 / (hz * usage_half_life));
	k.swtch_cost = 1;
	k.bio_cost = 10;
	k.tio_cost = 5;
	k.tick_cost = 2;
	/* half-lives of 10 s at nice 0 and 100 s at nice 19 */
	k.pri_decay_max = pow(0.5, 1.0 / 100);
	k.pri_decay_bias = 275;
	k.maxushare = 2.0;
	k.mingshare = 0.5;
	k.asyncnice = 0.1;
	k.lnode_count = 64;
	k.hz = hz;
	k.lost_uid = uid_of("tulmlost");
	k.idle_uid = uid_of("tulmidle");
	return k;
}

/* Makes the root itself, the one path taken as the user gave it. */
int
make_root(void)
{
	std::string path = limSimRoot();

	for (size_t i = 1; i <= path.size(); i++) {
		if (i < path.size() && path[i] != '/')
			continue;
		std::string dir = path.substr(0, i);
		if (mkdir(dir.c_str(), 0755) < 0 && errno != EEXIST)
			return -1;
	}
	return limSimRootFd() < 0 ? -1 : 0;
}

/*
 * Removes what boots killed midway left: directories named aside.  Returns
 * the name of one it could not remove, or null.
 */
const char *
remove_leftovers(int root)
{
	static std::string left;
	int fd = openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
	struct dirent *de;

	int e = 0;

	if (d == nullptr) {
		lim_close(fd);
		return nullptr;
	}
	left.clear();
	while ((de = readdir(d)) != nullptr)
		if (strncmp(de->d_name, ASIDE_PREFIX,
			sizeof ASIDE_PREFIX - 1) == 0 &&
		    limSimRemoveTree(root, de->d_name) < 0) {
			e = errno;
			left = de->d_name;
		}
	closedir(d);
	errno = e;
	return left.empty() ? nullptr : left.c_str();
}

/* A new empty directory in root named aside, its name in name. */
int
make_aside(int root, std::string *name)
{
	unsigned char random[4];
	char hex[9];

	for (int tries = 0; tries < 100; tries++) {
		if (getrandom(random, sizeof random, 0) !=
		    static_cast<ssize_t>(sizeof random))
			return -1;
		snprintf(hex, sizeof hex, "%02x%02x%02x%02x", random[0],
		    random[1], random[2], random[3]);
		*name = std::string(ASIDE_PREFIX) + hex;
		if (mkdirat(root, name->c_str(), 0755) == 0)
			return 0;
		if (errno != EEXIST)
			return -1;
	}
	return -1;
}

/*
 * The sample configuration and the empty database, beside kernel/: written
 * aside first and put in place only once the boot has its kernel, so that
 * a boot that fails leaves them as they were.
 */
struct Samples {
	struct {
		const char *rel, *dir, *name;
		const char *text;
		size_t len;
	} file[2];
	int fd[2];
	char tmp[2][LIM_TMP_NAME_SIZE];
};

void
init_samples(Samples *s)
{
	*s = { { { LIM_SIM_CONFIG, "etc", "limconf", SAMPLE_LIMCONF,
		       sizeof SAMPLE_LIMCONF - 1 },
		     { LIM_SIM_TULMDB, "var/tulm", "tulmDB", "", 0 } },
		{ -1, -1 }, {} };
}

void
drop_samples(Samples *s)
{
	int e = errno;

	for (int i = 0; i < 2; i++) {
		if (s->fd[i] >= 0 && s->tmp[i][0] != '\0')
			unlinkat(s->fd[i], s->tmp[i], 0);
		lim_close(s->fd[i]);
		s->fd[i] = -1;
	}
	errno = e;
}

/*
 * Removes what boots killed before the samples were put in place left in
 * their directories; the boots' lock is held, and no one else writes there.
 */
void
sweep_samples(void)
{
	Samples s;

	init_samples(&s);
	for (const auto &f : s.file) {
		int fd = lim_open_beneath(limSimRootFd(), f.dir,
		    O_PATH | O_DIRECTORY, 0);
		if (fd >= 0) {
			lim_sweep(fd);
			close(fd);
		}
	}
}

int
stage_samples(Samples *s, const char **what)
{
	init_samples(s);
	for (int i = 0; i < 2; i++) {
		*what = s->file[i].rel;
		if (limSimMkdirs(s->file[i].dir) < 0 ||
		    (s->fd[i] = lim_open_beneath(limSimRootFd(),
			s->file[i].dir, O_PATH | O_DIRECTORY, 0)) < 0) {
			drop_samples(s);
			return -1;
		}
		if (lim_stage(s->fd[i], s->file[i].text, s->file[i].len,
		    s->tmp[i]) < 0) {
			s->tmp[i][0] = '\0';
			drop_samples(s);
			return -1;
		}
	}
	return 0;
}

int
install_samples(Samples *s, const char **what)
{
	for (int i = 0; i < 2; i++) {
		*what = s->file[i].rel;
		if (renameat(s->fd[i], s->tmp[i], s->fd[i],
		    s->file[i].name) < 0) {
			drop_samples(s);
			return -1;
		}
		s->tmp[i][0] = '\0';
	}
	drop_samples(s);
	return 0;
}

/* A fresh kernel directory in the directory fd: the lock, both structures. */
int
fill_kernel(int fd, int16_t hz)
{
	KernelLimits k = boot_structure(hz);
	unsigned char bytes[KERNEL_LIMITS_SIZE];
	int lock = openat(fd, LIM_KERNEL_LOCK, O_RDONLY | O_CREAT | O_EXCL |
	    O_NOFOLLOW | O_CLOEXEC, 0644);

	if (lock < 0)
		return -1;
	close(lock);
	limToKernel(&k, bytes);
	return limSimWriteFileAt(fd, LIM_KERNEL_INITIAL, bytes,
	    sizeof bytes) < 0 || limSimWriteFileAt(fd, LIM_KERNEL_LIMITS,
	    bytes, sizeof bytes) < 0 ? -1 : 0;
}

/*
 * A fresh kernel/ in place of old (or of none): built aside, then swapped
 * in or renamed into place at once, so that a kill leaves one or the other
 * whole; the old one is removed after.
 */
int
boot_afresh(int root, bool replace, int16_t hz, const char **what)
{
	std::string aside;
	Samples samples;
	int fd, rc;

	if (stage_samples(&samples, what) < 0)
		return -1;
	*what = LIM_SIM_KERNEL;
	if (make_aside(root, &aside) < 0) {
		drop_samples(&samples);
		return -1;
	}
	fd = openat(root, aside.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW |
	    O_CLOEXEC);
	rc = fd < 0 || fill_kernel(fd, hz) < 0 ? -1 : 0;
	lim_close(fd);
	if (rc == 0)
		rc = renameat2(root, aside.c_str(), root, LIM_SIM_KERNEL,
		    replace ? RENAME_EXCHANGE : RENAME_NOREPLACE);
	if (rc < 0) {
		int e = errno;
		limSimRemoveTree(root, aside.c_str());
		drop_samples(&samples);
		errno = e;
		return -1;
	}
	return install_samples(&samples, what);
}

/*
 * A halted kernel/ (no current structure) comes back with its own initial
 * structure and no database open, its journal and faults kept, under a
 * mark so that the journal's replay starts again from here; without a valid
 * initial structure it gets everything anew.
 */
int
revive(const LimKernel *k, int16_t hz, const char **what)
{
	KernelLimits s;
	Samples samples;

	if (limSimLoad(k, 1, &s) < 0) {
		s = boot_structure(hz);
		if (stage_samples(&samples, what) < 0)
			return -1;
		*what = LIM_SIM_KERNEL;
		if (limSimStore(k, 1, &s) < 0) {
			drop_samples(&samples);
			return -1;
		}
		if (install_samples(&samples, what) < 0)
			return -1;
	}
	/*
	 * The record first: while the structure is missing, no reader sees
	 * it, so that a kill between the two leaves the halted root as it
	 * was to every reader.
	 */
	*what = LIM_SIM_KERNEL;
	if (limSimRemoveAt(k->dir, LIM_KERNEL_DATABASE) < 0)
		return -1;
	return limSimStoreMarked(k, &s);
}

} // namespace

int
limSimBoot(bool force, int16_t hz, const char **what)
{
	LimKernel k = { -1, -1 };
	struct stat st;
	int root, rootlock, rc;
	bool there;

	*what = "";
	if (make_root() < 0)
		return -1;
	root = limSimRootFd();
	/* one boot at a time: the root directory itself is the boots' lock */
	rootlock = openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (rootlock < 0)
		return -1;
	while (flock(rootlock, LOCK_EX) < 0) {
		if (errno != EINTR) {
			lim_close(rootlock);
			return -1;
		}
	}
	*what = LIM_SIM_KERNEL;
	there = fstatat(root, LIM_SIM_KERNEL, &st, AT_SYMLINK_NOFOLLOW) == 0;
	/*
	 * Calls in progress end first; a forced boot replaces a kernel/ that
	 * cannot be locked (a damaged one) all the same.
	 */
	rc = there ? limSimLock(&k, true) : 0;
	if (!force && rc == 0 && there &&
	    limSimExistsAt(k.dir, LIM_KERNEL_LIMITS))
		rc = 1;
	else if (force || rc == 0) {
		remove_leftovers(root);
		sweep_samples();
		rc = force || !there ? boot_afresh(root, there, hz, what) :
		    revive(&k, hz, what);
	}
	int e = errno;
	limSimUnlock(&k);
	/* the old kernel/ was swapped out whole and is nobody's now */
	if (rc == 0 && force && (*what = remove_leftovers(root)) != nullptr) {
		e = errno;
		rc = 2;
	}
	close(rootlock);
	errno = e;
	return rc;
}
