/*
 * One run of the scheduler, as the daemon makes it every delta seconds:
 * the lnodes of the run (the database's lines, the lost lnode for users
 * without one, a flat lnode a user otherwise), their events from the
 * samples of the users' groups, the arithmetic, the weights, and the
 * statistics with the state written into the kernel as one change.
 */
#include "run.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "lim_internal.h"
#include "lim_sim.h"
#include "liblim.h"

namespace {

/* Usage this small is gone: the lnode is forgotten unless it has a line. */
constexpr double FORGOTTEN = 1e-9;

/* The bytes of a page, for memory held in pages. */
uint64_t
page_size(void)
{
	static long size = sysconf(_SC_PAGESIZE);

	return size > 0 ? static_cast<uint64_t>(size) : 4096;
}

/* Whole clock ticks in usec microseconds, so that runs never drift. */
uint64_t
ticks_of(uint64_t usec, int16_t hz)
{
	uint64_t h = hz > 0 ? static_cast<uint64_t>(hz) : 100;

	return usec / 1000000 * h + usec % 1000000 * h / 1000000;
}

/* What a counter grew by; one that went back was made anew (a new group). */
uint64_t
growth(uint64_t now, uint64_t before)
{
	return now >= before ? now - before : now;
}

/* Warns once about a fault until another one comes or it clears. */
void
fault(Daemon *d, DaemonFault slot, const std::string &text)
{
	if (text == d->fault[slot])
		return;
	d->fault[slot] = text;
	QuonError(0, "%s", text.c_str());
}

/* The file's path and the cause, as a fault's text. */
std::string
fault_text(const char *path, int e)
{
	return std::string(path) + ": " + strerror(e);
}

/* The same for a file of the kernel directory. */
std::string
kernel_fault(const char *name, int e)
{
	char *path = limSimKernelPath(name);
	std::string text = fault_text(path, e);

	free(path);
	return text;
}

/*
 * The kernel as a run reads it: the current structure into Ls and the
 * record of the open database (null when none is open), from one moment
 * under the shared lock.  False when the structure is not there (a kernel
 * not installed, silently) or cannot be read; *record_read false when the
 * record cannot be.  Each fault is warned once while it lasts.
 */
bool
read_kernel(Daemon *d, std::string *record, bool *none_open,
    bool *record_read)
{
	LimKernel k;
	size_t len;
	char *text;
	int e;

	if (limSimLock(&k, false) < 0 || limSimLoad(&k, 0, &Ls) < 0) {
		e = errno;
		limSimUnlock(&k);
		if (e == ENOENT)
			d->fault[DF_STRUCTURE].clear();
		else
			fault(d, DF_STRUCTURE, kernel_fault(LIM_KERNEL_LIMITS,
			    e));
		return false;
	}
	d->fault[DF_STRUCTURE].clear();
	text = limSimReadAllAt(k.dir, LIM_KERNEL_DATABASE, &len);
	e = errno;
	limSimUnlock(&k);
	*none_open = text == nullptr && e == ENOENT;
	*record_read = text != nullptr || *none_open;
	if (!*record_read)
		fault(d, DF_RECORD, kernel_fault(LIM_KERNEL_DATABASE, e));
	else
		d->fault[DF_RECORD].clear();
	/* the record is one line; the path never holds a newline */
	if (text != nullptr)
		record->assign(text, strcspn(text, "\n"));
	free(text);
	return true;
}

bool
same_stamp(const DbStamp &a, const DbStamp &b)
{
	return a.path == b.path && a.dev == b.dev && a.ino == b.ino &&
	    a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec &&
	    a.mtime.tv_nsec == b.mtime.tv_nsec;
}

/*
 * The database the kernel has open (path), read again when it changed: a
 * file that cannot be read or has an error leaves the one in force.  None
 * open (none_open) is every user flat.
 */
void
load_database(Daemon *d, const std::string &path, bool none_open)
{
	struct stat st;
	DbStamp stamp;
	std::size_t len;
	char *text;
	int fd;

	if (none_open) {
		if (d->stamped) {
			d->db = LnodeDb{};
			d->stamped = false;
			sched_cache_clear(&d->cache);
		}
		d->fault[DF_DATABASE].clear();
		return;
	}
	fd = limSimOpenDatabase(path.c_str());
	if (fd < 0 || fstat(fd, &st) < 0) {
		fault(d, DF_DATABASE, fault_text(path.c_str(), errno));
		if (fd >= 0)
			close(fd);
		return;
	}
	stamp = { path, st.st_dev, st.st_ino, st.st_size, st.st_mtim };
	if (d->stamped && same_stamp(stamp, d->db_stamp) && !d->reread) {
		close(fd);
		return;
	}
	if ((text = limSimReadAllFd(fd, &len)) == nullptr)
		fault(d, DF_DATABASE, fault_text(path.c_str(), errno));
	else {
		LnodeDb db;
		d->fault[DF_DATABASE].clear();
		if (lnodeParse(path.c_str(), std::string_view(text, len),
		    &db) == 0) {
			d->db = std::move(db);
			sched_cache_clear(&d->cache);
		}
		d->db_stamp = stamp;
		d->stamped = true;
	}
	free(text);
	d->reread = false;
	close(fd);
}

/*
 * The kernel read for a run, and the database with it; false when there
 * is no installed kernel to run on.
 */
bool
read_for_run(Daemon *d)
{
	std::string record;
	bool none_open, record_read;

	if (!read_kernel(d, &record, &none_open, &record_read) ||
	    !(Ls.flags & LIM_FLAG_INSTALLED))
		return false;
	/* a record that cannot be read leaves the database in force */
	if (record_read)
		load_database(d, record, none_open);
	return true;
}

/* The lnodes of a run and where each uid is among them. */
struct Lnodes {
	std::vector<SchedNode> nodes;
	std::unordered_map<uint32_t, int> of_uid;
};

int
add_node(Lnodes *l, uint32_t uid, int32_t group, uint32_t shares)
{
	auto [it, added] = l->of_uid.try_emplace(uid,
	    static_cast<int>(l->nodes.size()));

	if (added) {
		SchedNode n{};
		n.uid = uid;
		n.group = group;
		n.shares = shares;
		l->nodes.push_back(n);
	}
	return it->second;
}

/*
 * The lnode a user is charged to: its line; without one, the lost lnode
 * when the database has lines and the lost lnode an owner; else a flat
 * lnode of its own.  The idle lnode's owner is never lost: its processes
 * run idle whatever the database says.
 */
int
node_of(Lnodes *l, const LnodeDb *db, uint32_t uid, bool *has_line)
{
	*has_line = db->lines.empty() || lnodeFind(db, uid) >= 0;
	if (*has_line || Ls.lost_uid == 0 || uid == Ls.idle_uid)
		return add_node(l, uid, -1, 1);
	return add_node(l, Ls.lost_uid, -1, 1);
}

/* A user's events since its last samples; none for a user seen first. */
SchedEvents
events_of(const CgUser &u, const StateUser *before)
{
	SchedEvents e{};

	if (u.have & CG_HAVE_MEMORY)
		e.clicks = u.memory_bytes / page_size();
	if (before == nullptr)
		return e;
	if ((u.have & before->have & CG_HAVE_USAGE) != 0)
		e.ticks = growth(ticks_of(u.usage_usec, Ls.hz),
		    ticks_of(before->usage_usec, Ls.hz));
	if ((u.have & before->have & CG_HAVE_NICE) != 0)
		e.nice_ticks = growth(ticks_of(u.nice_usec, Ls.hz),
		    ticks_of(before->nice_usec, Ls.hz));
	if ((u.have & before->have & CG_HAVE_IO) != 0)
		e.bio = growth(u.io_ops, before->io_ops);
	return e;
}

/*
 * The samples that this run could not read are the last ones still, so
 * that what was used meanwhile is charged when they come back.
 */
void
keep_samples(StateUser *u, const StateUser *before)
{
	static constexpr struct {
		unsigned part;
		uint64_t StateUser::*sample;
	} samples[] = {
		{ CG_HAVE_USAGE, &StateUser::usage_usec },
		{ CG_HAVE_NICE,  &StateUser::nice_usec },
		{ CG_HAVE_IO,    &StateUser::io_ops },
	};

	if (before == nullptr)
		return;
	for (const auto &s : samples)
		if ((u->have & s.part) == 0 && (before->have & s.part) != 0) {
			u->*s.sample = before->*s.sample;
			u->have |= s.part;
		}
}

uint64_t
saturating(uint64_t a, uint64_t b)
{
	return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

/* The run's statistics added into the structure s. */
void
add_statistics(KernelLimits *s, const SchedTotals *t,
    const SchedCacheCounts *c)
{
	s->active_users = t->active_users;
	s->active_groups = t->active_groups;
	s->high_usage = t->high_usage;
	s->high_sharepri = t->high_sharepri;
	s->tick_count = saturating(s->tick_count, t->events.ticks);
	s->swtch_count = saturating(s->swtch_count, t->events.swtch);
	s->bio_count = saturating(s->bio_count, t->events.bio);
	s->tio_count = saturating(s->tio_count, t->events.tio);
	s->click_count = saturating(s->click_count, t->events.clicks);
	s->cache_hits_valid = saturating(s->cache_hits_valid, c->hits_valid);
	s->cache_hits_invalid = saturating(s->cache_hits_invalid,
	    c->hits_invalid);
	s->cache_misses = saturating(s->cache_misses, c->misses);
	s->lnodes_replaced = saturating(s->lnodes_replaced, c->replaced);
}

/* The journal's length now: where the statistics became the scheduler's. */
long long
journal_length(const LimKernel *k)
{
	struct stat st;

	return fstatat(k->dir, LIM_KERNEL_CALLS, &st, AT_SYMLINK_NOFOLLOW) == 0
	    ? static_cast<long long>(st.st_size) : 0;
}

/*
 * The statistics into the current structure, read again under the lock so
 * that a setting made since the run began stays, and the state beside it:
 * one change, the state first.
 */
void
persist(Daemon *d, const SchedTotals *t, const SchedCacheCounts *c)
{
	LimKernel k;
	KernelLimits s;
	unsigned char bytes[KERNEL_LIMITS_SIZE];

	if (limSimLock(&k, true) < 0) {
		fault(d, DF_PERSIST, kernel_fault(LIM_KERNEL_LOCK, errno));
		return;
	}
	if (limSimLoad(&k, 0, &s) < 0) {
		fault(d, DF_PERSIST, kernel_fault(LIM_KERNEL_LIMITS, errno));
		limSimUnlock(&k);
		return;
	}
	/* a kernel/ booted afresh since has a journal of its own */
	if (d->state.since < 0 || !limSimExistsAt(k.dir, LIM_KERNEL_SCHED))
		d->state.since = journal_length(&k);
	add_statistics(&s, t, c);
	limToKernel(&s, bytes);
	std::string text = state_text(&d->state);
	const LimStep steps[] = {
		{ LIM_KERNEL_SCHED, text.data(), text.size(), false },
		{ LIM_KERNEL_LIMITS, bytes, sizeof bytes, false },
	};
	if (limSimCommit(&k, LIM_KERNEL_CALLS, "", 0, steps, 2) < 0)
		fault(d, DF_PERSIST, kernel_fault(LIM_KERNEL_SCHED, errno));
	else
		d->fault[DF_PERSIST].clear();
	limSimUnlock(&k);
}

/* The state of the kernel directory, or an empty one from the start. */
void
read_state(Daemon *d)
{
	char *path = limSimKernelPath(LIM_KERNEL_SCHED);
	int rc, e;

	d->state = State{};
	d->state.since = -1;
	rc = state_load(path, &d->state);
	e = errno;
	if (rc < 0 && e != ENOENT)
		QuonError(0, _("%s: %s; starting afresh"), path, strerror(e));
	else if (rc > 0)
		d->state.since = -1;
	free(path);
}

/*
 * Usage of runs the daemon missed (it was stopped, or killed) decays as
 * those runs would have decayed it.
 */
double
missed_decay(const SchedParams *p, const State *s, int64_t now)
{
	unsigned delta = daemon_delta();
	double missed;

	if (s->time <= 0 || now <= s->time)
		return 1;
	missed = std::floor(static_cast<double>(now - s->time) / delta) - 1;
	if (!(missed > 0) || !(p->usage_decay >= 0 && p->usage_decay <= 1))
		return 1;
	return std::pow(p->usage_decay, missed);
}

} // namespace

unsigned
daemon_delta(void)
{
	return Ls.delta > 0 ? Ls.delta : 1;
}

int
daemon_start(Daemon *d, const CgOptions *opt)
{
	const CgInfo *info;
	CgPlace place;
	const char *what;

	if (isQuon() == 0 && errno == 0 &&
	    limSimBoot(false, static_cast<int16_t>(sysconf(_SC_CLK_TCK)),
		&what) < 0) {
		int e = errno;
		char *path = limSimPath(what);
		QuonError(0, _("cannot boot %s: %s"), path, strerror(e));
		free(path);
		return -1;
	}
	if (cgLocate(&place) < 0 || (d->tree = cgOpen(&place, opt)) == nullptr)
		return -1;
	info = cgInfo(d->tree);
	d->range = { info->weight_neutral, info->weight_min, info->weight_max };
	read_state(d);
	return 0;
}

void
daemon_reread(Daemon *d)
{
	d->reread = true;
	read_for_run(d);
}

void
daemon_run(Daemon *d, int64_t now)
{
	const CgInfo *info = cgInfo(d->tree);
	SchedCacheCounts counts{};
	SchedTotals totals{};
	Lnodes l;
	size_t n;

	if (!read_for_run(d))
		return;
	const SchedParams p = sched_params(&Ls, d->range);
	sched_cache_resize(&d->cache, Ls.lnode_count, &counts);
	const CgUser *users = cgScan(d->tree, &n);

	/* the database's lines first, so that a line's index is its node's */
	for (const LnodeLine &line : d->db.lines)
		add_node(&l, line.uid, line.group, line.shares);
	/* each user's lnode, whether it is active, and its CPU of the run */
	std::vector<int> node(n);
	std::vector<bool> active(n);
	std::vector<uint64_t> used(n);
	uint64_t cpu_usec = 0;
	for (size_t i = 0; i < n; i++) {
		const StateUser *before = state_user(&d->state, users[i].uid);
		SchedEvents e = events_of(users[i], before);
		bool has_line;

		node[i] = node_of(&l, &d->db, users[i].uid, &has_line);
		if (before != nullptr && (users[i].have & before->have &
		    CG_HAVE_USAGE))
			used[i] = growth(users[i].usage_usec,
			    before->usage_usec);
		active[i] = users[i].populated || used[i] > 0;
		if (!active[i])
			continue;
		SchedNode &nd = l.nodes[static_cast<size_t>(node[i])];
		nd.cgroups++;
		sched_add_events(&nd.events, &e);
		sched_cache_lookup(&d->cache, users[i].uid, has_line, &counts);
		cpu_usec += used[i];
	}
	/* lnodes gone from the run keep decaying until they are forgotten */
	for (const StateLnode &s : d->state.lnodes)
		add_node(&l, s.uid, -1, 1);
	/* a run of a process that has run is no missed one: delta may move */
	double missed = d->runs == 0 ? missed_decay(&p, &d->state, now) : 1;
	for (SchedNode &nd : l.nodes) {
		StateLnode *s = state_lnode(&d->state, nd.uid);
		if (s != nullptr) {
			nd.usage = s->usage * missed;
			nd.group_usage = s->group_usage * missed;
		}
		nd.idle = Ls.idle_uid != 0 && nd.uid == Ls.idle_uid;
	}
	sched_run(&p, l.nodes.data(), l.nodes.size(), &totals);

	/* share clear: every group neutral, the inactive ones too */
	if (!p.share)
		cgNeutral(d->tree);
	State next;
	next.since = d->state.since;
	next.runs = d->state.runs + 1;
	next.time = now;
	next.version = info->version == CG_V2 ? "v2" : "v1";
	next.layout = info->layout == CG_LAYOUT_SYSTEMD ? "systemd" : "own";
	/* the scan's users come by ascending uid, as the state keeps them */
	for (size_t i = 0; i < n; i++) {
		const SchedNode &nd = l.nodes[static_cast<size_t>(node[i])];
		StateUser u{};
		bool idle = nd.idle && p.share;

		if (active[i] && p.share)
			cgWrite(d->tree, i, nd.weight, idle);
		u.uid = users[i].uid;
		u.have = users[i].have;
		u.usage_usec = users[i].usage_usec;
		u.nice_usec = users[i].nice_usec;
		u.io_ops = users[i].io_ops;
		keep_samples(&u, state_user(&d->state, users[i].uid));
		u.active = active[i];
		u.lnode = nd.uid;
		u.group = nd.group >= 0 ? static_cast<int64_t>(
		    l.nodes[static_cast<size_t>(nd.group)].uid) : -1;
		u.shares = nd.shares;
		u.entitlement = nd.entitlement;
		u.usage = nd.usage;
		u.sharepri = nd.sharepri;
		u.weight = active[i] ? nd.weight : 0;
		u.idle = idle;
		u.cpu_share = cpu_usec > 0 ? static_cast<double>(used[i]) /
		    static_cast<double>(cpu_usec) : 0;
		next.users.push_back(u);
	}
	for (const SchedNode &nd : l.nodes)
		if (nd.usage >= FORGOTTEN || nd.group_usage >= FORGOTTEN)
			next.lnodes.push_back({ nd.uid, nd.usage,
			    nd.group_usage });
	std::sort(next.lnodes.begin(), next.lnodes.end(),
	    [](const StateLnode &a, const StateLnode &b) {
		    return a.uid < b.uid;
	    });
	d->state = std::move(next);
	persist(d, &totals, &counts);
	d->runs++;
}

void
daemon_stop(Daemon *d, bool release)
{
	if (d->tree == nullptr)
		return;
	if (release)
		cgRelease(d->tree);
	else
		cgClose(d->tree);
	d->tree = nullptr;
}
