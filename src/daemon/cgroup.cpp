/*
 * The users' groups of a tree: what each version and layout reads and
 * writes, the tree's opening, the run's listing and reads, the weights
 * written when they differ from what was read back, and the release.
 */
#include "cgroup_int.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "lim_internal.h"

/* How each version takes weights. */
static const struct CgWeights {
	CgVersion version;
	CgFile file;
	uint32_t min, max, neutral;
	bool has_idle;
} weights[] = {
/*	  version file       min max     neutral idle */
	{ CG_V2,  CF_WEIGHT, 1,  10000,  100,    true },
	{ CG_V1,  CF_SHARES, 2,  262144, 1024,   false },
};

static constexpr CgFile v2_reads[] = { CF_EVENTS, CF_CPUSTAT, CF_IO,
	CF_MEMORY, CF_WEIGHT, CF_IDLE, CF_END };
/* a hybrid mount: the unified hierarchy also tells populated groups
 * apart, where systemd's v1 slices hold no processes themselves */
static constexpr CgFile unified_reads[] = { CF_EVENTS, CF_CPUSTAT,
	CF_SHARES, CF_END };
static constexpr CgFile cpuacct_reads[] = { CF_PROCS, CF_CPUACCT,
	CF_SHARES, CF_END };
static constexpr CgFile v1_reads[] = { CF_PROCS, CF_SHARES, CF_END };

/* The files of every run, by version and source of usage. */
static const struct CgReads {
	CgVersion version;
	CgUsage usage;
	const CgFile *files;
} run_files[] = {
/*	  version usage             files */
	{ CG_V2,  CG_USAGE_CPUSTAT, v2_reads },
	{ CG_V1,  CG_USAGE_CPUSTAT, unified_reads },
	{ CG_V1,  CG_USAGE_CPUACCT, cpuacct_reads },
	{ CG_V1,  CG_USAGE_NONE,    v1_reads },
};

const CgLayoutRow cg_layouts[] = {
/*	  layout             dir           prefix   suffix */
	{ CG_LAYOUT_SYSTEMD, "user.slice", "user-", ".slice" },
	{ CG_LAYOUT_OWN,     "tulm",       "",      "" },
};

/* The first size of the buffer that files are read into. */
constexpr std::size_t FIRST_BUFFER = 4096;

static const CgWeights *
weights_of(CgVersion version)
{
	for (const auto &w : weights)
		if (w.version == version)
			return &w;
	return &weights[0];
}

static const CgFile *
run_files_of(CgVersion version, CgUsage usage)
{
	for (const auto &r : run_files)
		if (r.version == version && r.usage == usage)
			return r.files;
	return v1_reads;
}

void
cg_group_name(const CgTree *t, uint32_t uid, char *buf, std::size_t size)
{
	snprintf(buf, size, "%s%u%s", t->layout->prefix, uid,
	    t->layout->suffix);
}

std::string
cg_users_path(const CgTree *t, CgHier h)
{
	int e = errno;
	std::string path = t->path[h] + "/" + t->layout->dir;

	errno = e;
	return path;
}

std::string
cg_group_path(const CgTree *t, CgHier h, uint32_t uid, const char *file)
{
	char name[NAME_MAX_LEN];
	std::string path = cg_users_path(t, h);
	int e = errno;

	cg_group_name(t, uid, name, sizeof name);
	path += std::string("/") + name;
	if (*file != '\0')
		path += std::string("/") + file;
	errno = e;
	return path;
}

/* The uid of a group's name in the users' directory; -1 for another name. */
static int
group_uid(const CgTree *t, const char *name, uint32_t *uid)
{
	static constexpr LimIntRule uids = { 10, 0, 0, UINT32_MAX };
	std::size_t plen = strlen(t->layout->prefix);
	std::size_t slen = strlen(t->layout->suffix), len = strlen(name);
	const char *digits = name + plen, *end;
	uint64_t v;

	if (len <= plen + slen || strncmp(name, t->layout->prefix, plen) != 0)
		return -1;
	end = name + len - slen;
	if (strcmp(end, t->layout->suffix) != 0)
		return -1;
	/* the name the daemon makes of the uid, and no other spelling */
	if ((digits[0] == '0' && end - digits > 1) ||
	    cg_scan_span(digits, end, &uids, &v) != 0)
		return -1;
	*uid = static_cast<uint32_t>(v);
	return 0;
}

static CgGroup
new_group(uint32_t uid)
{
	CgGroup g{};

	g.uid = uid;
	std::fill(std::begin(g.dir), std::end(g.dir), -1);
	std::fill(std::begin(g.fd), std::end(g.fd), -1);
	std::fill(std::begin(g.wd), std::end(g.wd), -1);
	return g;
}

static void
close_group(CgTree *t, CgGroup *g)
{
	cg_unwatch(t, g);
	for (int &fd : g->fd)
		if (fd >= 0)
			close(fd);
	if (g->dir[HW] >= 0)
		close(g->dir[HW]);
	if (!t->shared && g->dir[HU] >= 0)
		close(g->dir[HU]);
}

/* Opens the group of uid where it exists; -1 when the weight one does not. */
static int
open_group(CgTree *t, uint32_t uid, CgGroup *g)
{
	char name[NAME_MAX_LEN];

	*g = new_group(uid);
	cg_group_name(t, uid, name, sizeof name);
	for (int h = HW; h < H_COUNT; h++) {
		if (t->users[h] < 0 || (h == HU && t->shared))
			continue;
		g->dir[h] = openat(t->users[h], name,
		    O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	}
	if (t->shared)
		g->dir[HU] = g->dir[HW];
	if (g->dir[HW] >= 0)
		return 0;
	close_group(t, g);
	return -1;
}

void
cg_open_users(CgTree *t)
{
	for (int h = HW; h < H_COUNT; h++)
		if (t->users[h] < 0 && t->root[h] >= 0 &&
		    (h == HW || !t->shared))
			t->users[h] = openat(t->root[h], t->layout->dir,
			    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (t->shared)
		t->users[HU] = t->users[HW];
}

CgGroup *
cg_group(CgTree *t, uint32_t uid, bool make)
{
	auto it = std::lower_bound(t->groups.begin(), t->groups.end(), uid,
	    [](const CgGroup &g, uint32_t u) { return g.uid < u; });
	char name[NAME_MAX_LEN];
	bool created[H_COUNT] = {};
	CgGroup g;

	if (it != t->groups.end() && it->uid == uid)
		return &*it;
	if (!make)
		return nullptr;
	/* what this call made goes again with it: no later run would know */
	auto unmake = [&] {
		for (int h = HW; h < H_COUNT; h++)
			if (created[h])
				unlinkat(t->users[h], name, AT_REMOVEDIR);
		return nullptr;
	};

	cg_group_name(t, uid, name, sizeof name);
	for (int h = HW; h < H_COUNT; h++) {
		if (h == HU && t->shared)
			continue;
		if (mkdirat(t->users[h], name, 0755) == 0)
			created[h] = true;
		else if (errno != EEXIST) {
			cg_warn(&t->faults, 0, TF_MKDIR_GROUP, cg_group_path(t,
			    static_cast<CgHier>(h), uid, ""), errno);
			return unmake();
		}
	}
	t->faults &= ~(1u << TF_MKDIR_GROUP);
	if (open_group(t, uid, &g) != 0)
		return unmake();
	std::copy(std::begin(created), std::end(created), g.created);
	cg_read_group(t, &g, false);
	return &*t->groups.insert(it, g);
}

/*
 * The uids of the groups that exist now, in t->found by ascending uid;
 * false when the listing failed and tells nothing of who is there.
 */
static bool
list_users(CgTree *t)
{
	struct dirent *de;

	t->found.clear();
	if (t->users[HW] < 0)
		return true;
	if (t->listing == nullptr) {
		int fd = dup(t->users[HW]);

		if (fd < 0 || (t->listing = fdopendir(fd)) == nullptr) {
			cg_warn(&t->faults, 0, TF_LIST, cg_users_path(t, HW),
			    errno);
			if (fd >= 0)
				close(fd);
			return false;
		}
	}
	rewinddir(t->listing);
	errno = 0;
	while ((de = readdir(t->listing)) != nullptr) {
		uint32_t uid;

		if ((de->d_type == DT_DIR || de->d_type == DT_UNKNOWN) &&
		    group_uid(t, de->d_name, &uid) == 0 &&
		    uid >= t->uid_min && uid <= t->uid_max)
			t->found.push_back({ uid, de->d_ino });
		errno = 0;
	}
	if (errno != 0) {
		cg_warn(&t->faults, 0, TF_LIST, cg_users_path(t, HW), errno);
		return false;
	}
	t->faults &= ~(1u << TF_LIST);
	std::sort(t->found.begin(), t->found.end());
	return true;
}

/*
 * The groups become those found: the gone closed (a user who logged out),
 * the new opened, and one made anew since (a user who logged out and in
 * again between two runs: another directory under the same name) opened
 * anew.  Kept groups keep their descriptors and warned faults.
 */
static void
sync_groups(CgTree *t)
{
	std::vector<CgGroup> &old = t->groups, &now = t->spare;
	std::size_t i = 0;

	now.clear();
	for (auto [uid, ino] : t->found) {
		CgGroup g;

		while (i < old.size() && old[i].uid < uid)
			close_group(t, &old[i++]);
		if (i < old.size() && old[i].uid == uid &&
		    (old[i].ino == 0 || old[i].ino == ino)) {
			now.push_back(old[i++]);
			now.back().ino = ino;
			continue;
		}
		if (i < old.size() && old[i].uid == uid)
			close_group(t, &old[i++]);
		if (open_group(t, uid, &g) == 0) {
			g.ino = ino;
			now.push_back(g);
		}
	}
	for (; i < old.size(); i++)
		close_group(t, &old[i]);
	old.swap(now);
}

void
cg_read_group(CgTree *t, CgGroup *g, bool collect)
{
	CgParse p = { &g->user, collect ? &t->placed : nullptr };
	char name[NAME_MAX_LEN];
	const CgUser was = g->user;

	g->user = CgUser{};
	g->user.uid = g->uid;
	/* a usage group may come after its weight group */
	if (g->dir[HU] < 0 && t->users[HU] >= 0) {
		cg_group_name(t, g->uid, name, sizeof name);
		g->dir[HU] = openat(t->users[HU], name,
		    O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	}
	for (const CgFile *k = t->run_reads; *k != CF_END; k++) {
		char *text;

		if (cg_still_holds(t, g, *k)) {
			cg_keep_parts(&g->user, was, cg_files[*k].parts);
			continue;
		}
		g->fresh &= ~(1u << *k);
		cg_watch(t, g, *k);
		if ((text = cg_read(t, g, *k)) == nullptr)
			continue;
		if (cg_files[*k].parse(text, &p) != 0) {
			cg_warn(&g->read_faults, g->write_faults, *k,
			    cg_group_path(t, cg_files[*k].hier, g->uid,
				cg_files[*k].name), CG_CONTENT);
			continue;
		}
		g->read_faults &= ~(1u << *k);
		g->fresh |= 1u << *k;
	}
}

const CgUser *
cgScan(CgTree *t, std::size_t *count)
{
	/* the scan is moving processes (or not): the previous run's are read
	 * again from the groups */
	t->placed.clear();
	cg_open_users(t);
	/* a listing that failed keeps the groups of the last run */
	if (list_users(t))
		sync_groups(t);
	cg_take_events(t);
	for (CgGroup &g : t->groups)
		cg_read_group(t, &g, t->info.moves);
	if (t->info.moves)
		cg_move_processes(t);
	t->out.clear();
	for (const CgGroup &g : t->groups)
		t->out.push_back(g.user);
	t->scans++;
	*count = t->out.size();
	return t->out.data();
}

/*
 * Whether a serving tree leaves the weight present for value: one within
 * 1/CG_WEIGHT_SLACK of it shares out the CPU alike, and a write a user a
 * run would cost most of the daemon's time.
 */
static bool
near_enough(const CgTree *t, unsigned bit, uint32_t present, uint32_t value)
{
	uint32_t gap = present > value ? present - value : value - present;

	return t->serving && bit == CG_HAVE_WEIGHT &&
	    static_cast<uint64_t>(gap) * CG_WEIGHT_SLACK <= present;
}

/*
 * Writes value to file k of g unless the scan read it back as *present
 * (when have holds bit), or near enough; *present is what the file holds
 * after, so that a value left stays the one to compare with.
 */
static int
put_changed(CgTree *t, CgGroup *g, CgFile k, unsigned bit, uint32_t *present,
    uint32_t value)
{
	char text[NAME_MAX_LEN];
	int e;

	if ((g->user.have & bit) != 0 && (*present == value ||
	    near_enough(t, bit, *present, value)))
		return 0;
	snprintf(text, sizeof text, "%u\n", value);
	if ((e = cg_put(t, g, k, text)) != 0) {
		cg_warn(&g->write_faults, g->read_faults, k, cg_group_path(t,
		    cg_files[k].hier, g->uid, cg_files[k].name), e);
		return -1;
	}
	g->write_faults &= ~(1u << k);
	g->user.have |= bit;
	*present = value;
	return 0;
}

int
cgWrite(CgTree *t, std::size_t index, uint32_t weight, bool idle)
{
	CgGroup *g = &t->groups[index];
	uint32_t idle_now = g->user.idle;
	int rc;

	weight = std::clamp(weight, t->info.weight_min, t->info.weight_max);
	if (!t->info.has_idle || (g->absent & (1u << CF_IDLE)) != 0)
		return put_changed(t, g, t->weight_file, CG_HAVE_WEIGHT,
		    &g->user.weight, idle ? t->info.weight_min : weight);
	/* the kernel refuses a new weight to an idle group: idle goes off
	 * before the weight is written, and on instead of it */
	rc = put_changed(t, g, CF_IDLE, CG_HAVE_IDLE, &idle_now, idle);
	g->user.idle = idle_now != 0;
	if (rc != 0 || idle)
		return rc;
	return put_changed(t, g, t->weight_file, CG_HAVE_WEIGHT,
	    &g->user.weight, weight);
}

void
cgNeutral(CgTree *t)
{
	for (std::size_t i = 0; i < t->groups.size(); i++)
		cgWrite(t, i, t->info.weight_neutral, false);
}

const CgInfo *
cgInfo(const CgTree *t)
{
	return &t->info;
}

/* Opens a hierarchy's root; -1 after a warning. */
static int
open_root(const std::string &path)
{
	int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

	if (fd < 0)
		QuonError(0, "%s: %s", path.c_str(), strerror(errno));
	return fd;
}

/* Whether fd is a directory of a control-group file system. */
static bool
is_cgroupfs(int fd)
{
	struct statfs sf;

	return fstatfs(fd, &sf) == 0 && (sf.f_type == CGROUP_SUPER_MAGIC ||
	    sf.f_type == CGROUP2_SUPER_MAGIC);
}

/*
 * The groups of a real tree's roots in their hierarchies, for the places
 * that processes name: a root given as a group below a mount (a link to
 * one, say) is no "/".  -1 after a warning when a root is in no mount.
 */
static int
find_tops(CgTree *t)
{
	const std::vector<CgMount> mounts = cgParseMountinfo(cg_slurp(
	    AT_FDCWD, "/proc/self/mountinfo"));

	for (int h = HW; h < H_COUNT; h++) {
		char fd[32], path[PATH_MAX];
		ssize_t n;

		if (h == HU && t->shared) {
			t->top[h] = t->top[HW];
			continue;
		}
		snprintf(fd, sizeof fd, "/proc/self/fd/%d", t->root[h]);
		if ((n = readlink(fd, path, sizeof path - 1)) < 0) {
			QuonError(0, "%s: %s", t->path[h].c_str(),
			    strerror(errno));
			return -1;
		}
		path[n] = '\0';
		t->top[h] = cgGroupOf(mounts, path);
		if (t->top[h].empty()) {
			QuonError(0, _("%s: in no control-group mount of "
			    "/proc/self/mountinfo; no process is moved"), path);
			return -1;
		}
	}
	return 0;
}

/* The own layout's processes: opt's proc, or /proc on a real hierarchy. */
static void
open_proc(CgTree *t, const char *proc)
{
	bool real = t->real;
	int fd;

	if (proc == nullptr)
		proc = real ? "/proc" : "";
	if (t->layout->layout != CG_LAYOUT_OWN || *proc == '\0')
		return;
	/* the roots of a fake tree stand for whole hierarchies */
	if (real && find_tops(t) != 0)
		return;
	fd = open(proc, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0 || (t->procdir = fdopendir(fd)) == nullptr) {
		QuonError(0, "%s: %s", proc, strerror(errno));
		if (fd >= 0)
			close(fd);
		return;
	}
	t->proc = dirfd(t->procdir);
	t->info.moves = true;
}

/* The files of a run: the version's, and the pids in place when moving. */
static void
choose_reads(CgTree *t)
{
	const CgFile *from = run_files_of(t->info.version, t->info.usage);
	std::size_t n = 0;

	for (; from[n] != CF_END; n++)
		t->run_reads[n] = from[n];
	if (t->info.moves && std::find(from, from + n, CF_PROCS) == from + n)
		t->run_reads[n++] = CF_PROCS;
	t->run_reads[n] = CF_END;
}

CgTree *
cgOpen(const CgPlace *place, const CgOptions *opt)
{
	static const CgOptions defaults;
	auto *t = new CgTree{};
	struct stat sw, su;
	const CgWeights *w = weights_of(place->version);

	if (opt == nullptr)
		opt = &defaults;
	std::fill(std::begin(t->root), std::end(t->root), -1);
	std::fill(std::begin(t->users), std::end(t->users), -1);
	t->proc = -1;
	t->notify = -1;
	t->uid_min = opt->uid_min;
	t->uid_max = opt->uid_max;
	t->buf.resize(FIRST_BUFFER);
	t->info.version = place->version;
	t->info.usage = place->usage.empty() ? CG_USAGE_NONE :
	    place->usage_kind;
	t->path[HW] = place->weight;
	t->path[HU] = place->usage;
	if ((t->root[HW] = open_root(place->weight)) < 0 ||
	    (t->info.usage != CG_USAGE_NONE &&
		(t->root[HU] = open_root(place->usage)) < 0)) {
		cgClose(t);
		return nullptr;
	}
	/* cpu and cpuacct mounted together are one hierarchy */
	t->shared = t->root[HU] < 0 || (fstat(t->root[HW], &sw) == 0 &&
	    fstat(t->root[HU], &su) == 0 && sw.st_dev == su.st_dev &&
	    sw.st_ino == su.st_ino);
	if (t->shared) {
		if (t->root[HU] >= 0)
			close(t->root[HU]);
		t->root[HU] = t->root[HW];
		t->path[HU] = t->path[HW];
	}
	t->layout = &cg_layouts[fstatat(t->root[HW], "user.slice", &sw,
	    AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(sw.st_mode) ?
	    CG_LAYOUT_SYSTEMD : CG_LAYOUT_OWN];
	t->info.layout = t->layout->layout;
	t->info.weight_min = w->min;
	t->info.weight_max = w->max;
	t->info.weight_neutral = w->neutral;
	t->info.has_idle = w->has_idle;
	t->weight_file = w->file;
	/* v1 gives a descriptor kept open the pids of a cgroup.procs as it
	 * listed them, until a second after its last read: only an open
	 * lists them anew (the usage hierarchy's is read once, at the exit) */
	if (t->info.version == CG_V1)
		t->reopened |= 1u << CF_PROCS;
	t->keep_below = cg_keep_below();
	t->real = is_cgroupfs(t->root[HW]);
	t->serving = opt->serving;
	if (t->serving)
		t->notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
	open_proc(t, opt->proc);
	choose_reads(t);
	cg_open_users(t);
	return t;
}

void
cgRelease(CgTree *t)
{
	cgNeutral(t);
	if (t->layout->layout == CG_LAYOUT_OWN)
		cg_unmove(t);
	cgClose(t);
}

void
cgClose(CgTree *t)
{
	for (CgGroup &g : t->groups)
		close_group(t, &g);
	if (t->notify >= 0)
		close(t->notify);
	if (t->listing != nullptr)
		closedir(t->listing);
	if (t->procdir != nullptr)
		closedir(t->procdir);
	for (int h = HW; h < H_COUNT; h++) {
		if (h == HU && t->shared)
			continue;
		if (t->users[h] >= 0)
			close(t->users[h]);
		if (t->root[h] >= 0)
			close(t->root[h]);
	}
	delete t;
}
