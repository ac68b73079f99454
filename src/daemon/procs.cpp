/*
 * The own layout's processes: the users of a process directory moved into
 * their tulm/UID groups from where the daemon may take them, the tulm/
 * directories made on the way, and at the exit the processes back in the
 * roots and the daemon's groups removed.
 */
#include "cgroup_int.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lim_internal.h"

/* Where a process sits in one hierarchy. */
enum Seat {
	SEAT_ROOT,	/* the root group: the daemon may take it */
	SEAT_OURS,	/* a tulm/ group of another user: likewise */
	SEAT_HOME,	/* its own user's group already */
	SEAT_ELSEWHERE, /* a group another manager made, or not known */
};

/* The controllers the daemon turns on for the groups of a v2 tulm/. */
static const struct {
	const char *name;
	bool needed; /* without it the groups take no weight */
} controllers[] = {
	{ "cpu",    true },
	{ "io",     false },
	{ "memory", false },
};

/* Writes text over dir/name; 0, or an errno. */
static int
put_file(int dir, const char *name, const char *text)
{
	int fd = cg_open_file(dir, name, O_RDWR), e;

	if (fd < 0)
		return errno != 0 ? errno : EINVAL;
	e = cg_put_fd(fd, text);
	close(fd);
	return e;
}

/*
 * The controllers of a new v2 tulm/: cpu turned on in the root when it is
 * not (and off again at the exit), then in tulm/ with those of io and
 * memory that the root gives.
 */
static void
enable_controllers(CgTree *t)
{
	static const char control[] = "cgroup.subtree_control";
	std::string given = cg_slurp(t->users[HW], "cgroup.controllers");
	char text[16];
	int e;

	if (!cg_has_word(cg_slurp(t->root[HW], control), "cpu")) {
		if ((e = put_file(t->root[HW], control, "+cpu\n")) != 0) {
			cg_warn(&t->faults, 0, TF_CONTROLLERS,
			    t->path[HW] + "/" + control, e);
			return;
		}
		t->enabled_cpu = true;
	}
	for (const auto &c : controllers) {
		if (!c.needed && !cg_has_word(given, c.name))
			continue;
		snprintf(text, sizeof text, "+%s\n", c.name);
		if ((e = put_file(t->users[HW], control, text)) != 0)
			cg_warn(&t->faults, 0, TF_CONTROLLERS,
			    cg_users_path(t, HW) + "/" + control, e);
	}
}

int
cg_make_users(CgTree *t)
{
	for (int h = HW; h < H_COUNT; h++) {
		auto hier = static_cast<CgHier>(h);

		if (t->users[h] >= 0 || (h == HU && t->shared))
			continue;
		if (mkdirat(t->root[h], t->layout->dir, 0755) == 0)
			t->made_users[h] = true;
		else if (errno != EEXIST) {
			cg_warn(&t->faults, 0, TF_MKDIR_USERS,
			    cg_users_path(t, hier), errno);
			return -1;
		}
		t->users[h] = openat(t->root[h], t->layout->dir,
		    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
		if (t->users[h] < 0) {
			cg_warn(&t->faults, 0, TF_MKDIR_USERS,
			    cg_users_path(t, hier), errno);
			return -1;
		}
		if (t->made_users[h] && h == HW && t->info.version == CG_V2)
			enable_controllers(t);
	}
	if (t->shared)
		t->users[HU] = t->users[HW];
	t->faults &= ~(1u << TF_MKDIR_USERS);
	return 0;
}

/* The controller that names hierarchy h in a cgroup file; "" for v2. */
static const char *
controller_of(const CgTree *t, CgHier h)
{
	bool v2 = h == HW ? t->info.version == CG_V2 :
	    t->info.usage == CG_USAGE_CPUSTAT;

	return v2 ? "" : h == HW ? "cpu" : "cpuacct";
}

/* Where the group path [p, end) of hierarchy h puts a process of uid. */
static Seat
seat_of(const CgTree *t, CgHier h, const char *p, const char *end,
    uint32_t uid)
{
	const std::string &top = t->top[h];
	const std::string ours = (top == "/" ? "" : top) + "/" +
	    t->layout->dir;
	const std::string home = ours + "/" + std::to_string(uid);
	auto len = static_cast<std::size_t>(end - p);

	if (len == top.size() && memcmp(p, top.data(), len) == 0)
		return SEAT_ROOT;
	if (len == home.size() && memcmp(p, home.data(), len) == 0)
		return SEAT_HOME;
	if (len >= ours.size() && memcmp(p, ours.data(), ours.size()) == 0 &&
	    (len == ours.size() || (p[ours.size()] == '/' &&
	    memchr(p + ours.size() + 1, '/', len - ours.size() - 1) ==
	    nullptr)))
		return SEAT_OURS;
	return SEAT_ELSEWHERE;
}

/*
 * Where the lines "ID:CONTROLLERS:PATH" of a process's cgroup file put it
 * in hierarchy h; elsewhere when no line names the hierarchy.
 */
static Seat
seat_in(const CgTree *t, const char *text, CgHier h, uint32_t uid)
{
	const char *controller = controller_of(t, h);

	for (const char *p = text; *p != '\0';) {
		const char *end = strchr(p, '\n'), *c1, *c2;

		if (end == nullptr)
			end = p + strlen(p);
		c1 = static_cast<const char *>(memchr(p, ':',
		    static_cast<std::size_t>(end - p)));
		c2 = c1 != nullptr ? static_cast<const char *>(memchr(c1 + 1,
		    ':', static_cast<std::size_t>(end - c1 - 1))) : nullptr;
		/* v2 is the line of hierarchy 0 with no controllers */
		if (c2 != nullptr && cg_lists(std::string_view(c1 + 1,
		    static_cast<std::size_t>(c2 - c1 - 1)), controller) &&
		    (*controller != '\0' || (c1 - p == 1 && *p == '0')))
			return seat_of(t, h, c2 + 1, end, uid);
		p = *end != '\0' ? end + 1 : end;
	}
	return SEAT_ELSEWHERE;
}

/* Moves pid of uid into its group, unless another manager placed it. */
static void
move_process(CgTree *t, const char *pid, uint32_t uid)
{
	char path[NAME_MAX_LEN + 16], text[NAME_MAX_LEN];
	Seat seat[H_COUNT] = { SEAT_HOME, SEAT_HOME };
	bool moving = false;
	ssize_t n;
	CgGroup *g;
	int fd;

	snprintf(path, sizeof path, "%s/cgroup", pid);
	/* a process that ended since the listing has nothing to move */
	if ((fd = cg_open_file(t->proc, path, O_RDONLY)) < 0)
		return;
	n = cg_read_fd(t, fd);
	close(fd);
	if (n < 0)
		return;
	t->buf[static_cast<std::size_t>(n)] = '\0';
	for (int h = HW; h < H_COUNT; h++) {
		if (h == HU && t->shared)
			continue;
		seat[h] = seat_in(t, t->buf.data(), static_cast<CgHier>(h),
		    uid);
		if (seat[h] == SEAT_ELSEWHERE)
			return;
		moving |= seat[h] != SEAT_HOME;
	}
	if (!moving || cg_make_users(t) != 0 ||
	    (g = cg_group(t, uid, true)) == nullptr)
		return;
	snprintf(text, sizeof text, "%s\n", pid);
	for (int h = HW; h < H_COUNT; h++) {
		CgFile k = h == HW ? CF_PROCS : CF_UPROCS;
		int e;

		if (seat[h] == SEAT_HOME)
			continue;
		if ((e = cg_put(t, g, k, text)) == ESRCH)
			return;
		if (e != 0) {
			cg_warn(&g->write_faults, g->read_faults, k,
			    cg_group_path(t, static_cast<CgHier>(h), uid,
				cg_files[k].name), e);
			return;
		}
		g->write_faults &= ~(1u << k);
	}
	g->user.populated = true;
	g->user.have |= CG_HAVE_POPULATED;
}

void
cg_move_processes(CgTree *t)
{
	struct dirent *de;

	std::sort(t->placed.begin(), t->placed.end());
	rewinddir(t->procdir);
	while ((de = readdir(t->procdir)) != nullptr) {
		struct stat st;
		uint32_t uid;
		pid_t pid;

		if (de->d_name[0] < '1' || de->d_name[0] > '9' ||
		    strspn(de->d_name, "0123456789") != strlen(de->d_name) ||
		    fstatat(t->proc, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
			continue;
		uid = st.st_uid;
		pid = static_cast<pid_t>(atol(de->d_name));
		/* what its group listed this run needs no look at its file */
		if (uid < t->uid_min || uid > t->uid_max ||
		    std::binary_search(t->placed.begin(), t->placed.end(),
			std::make_pair(pid, uid)))
			continue;
		move_process(t, de->d_name, uid);
	}
}

/* Moves the processes of g in hierarchy h to the root's file at fd. */
static void
unmove_group(CgTree *t, CgGroup *g, CgHier h, int fd, uint32_t *faults)
{
	CgFile k = h == HW ? CF_PROCS : CF_UPROCS;
	CgUser scratch{};
	CgParse p = { &scratch, &t->placed };
	char *text = cg_read(t, g, k);
	char pid[NAME_MAX_LEN];
	int e;

	t->placed.clear();
	if (text == nullptr || cg_files[k].parse(text, &p) != 0)
		return;
	for (const auto &[n, uid] : t->placed) {
		snprintf(pid, sizeof pid, "%ld\n", static_cast<long>(n));
		if ((e = cg_put_fd(fd, pid)) != 0 && e != ESRCH)
			cg_warn(faults, 0, 0, t->path[h] + "/cgroup.procs", e);
	}
}

void
cg_unmove(CgTree *t)
{
	char name[NAME_MAX_LEN];

	for (int h = HW; h < H_COUNT; h++) {
		auto hier = static_cast<CgHier>(h);
		uint32_t faults = 0;
		int fd;

		if ((h == HU && t->shared) || t->users[h] < 0)
			continue;
		fd = cg_open_file(t->root[h], "cgroup.procs", O_RDWR);
		if (fd < 0) {
			int e = cg_open_cause();
			cg_warn(&faults, 0, 0, t->path[h] + "/cgroup.procs", e);
			continue;
		}
		for (CgGroup &g : t->groups)
			unmove_group(t, &g, hier, fd, &faults);
		close(fd);
	}
	/* children first: the users' groups, then tulm/ */
	for (CgGroup &g : t->groups)
		for (int h = HW; h < H_COUNT; h++) {
			cg_group_name(t, g.uid, name, sizeof name);
			if (g.created[h] &&
			    unlinkat(t->users[h], name, AT_REMOVEDIR) != 0)
				QuonError(0, "%s: %s", cg_group_path(t,
				    static_cast<CgHier>(h), g.uid, "").c_str(),
				    strerror(errno));
		}
	for (int h = HW; h < H_COUNT; h++)
		if (t->made_users[h] &&
		    unlinkat(t->root[h], t->layout->dir, AT_REMOVEDIR) != 0)
			QuonError(0, "%s: %s", cg_users_path(t,
			    static_cast<CgHier>(h)).c_str(), strerror(errno));
	if (t->enabled_cpu) {
		int e = put_file(t->root[HW], "cgroup.subtree_control",
		    "-cpu\n");

		if (e != 0)
			QuonError(0, "%s/cgroup.subtree_control: %s",
			    t->path[HW].c_str(), strerror(e));
	}
}
