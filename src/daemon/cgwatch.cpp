/*
 * What a serving tree need not read every run: the files another manager
 * may write, watched through inotify so that a run reads one again only
 * when something wrote it, and the counters of
 * block I/O and memory, read every CG_SLOW_RUNS runs, each group in a turn
 * of its own so that the reads spread over the runs.
 */
#include "cgroup_int.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

/* What a watched file tells: written, or unlinked or replaced. */
constexpr uint32_t WATCH_EVENTS = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF;

bool
cg_still_holds(const CgTree *t, const CgGroup *g, CgFile k)
{
	if (!t->serving || (g->fresh & (1u << k)) == 0)
		return false;
	switch (cg_files[k].refresh) {
	case CG_EVERY_RUN:
		return false;
	case CG_WATCHED:
		return g->wd[k] >= 0;
	case CG_SLOW:
		return (t->scans + g->uid) % CG_SLOW_RUNS != 0;
	}
	return false;
}

/*
 * Watches file k of g before it is first read, so that no write between
 * the read and the watch goes untold; a file that cannot be watched (no
 * room for another watch) is read every run.
 */
void
cg_watch(CgTree *t, CgGroup *g, CgFile k)
{
	int dir = g->dir[t->shared ? HW : cg_files[k].hier];
	char path[64];
	int wd;

	if (!t->serving || t->notify < 0 || cg_files[k].refresh !=
	    CG_WATCHED || g->wd[k] >= 0 || dir < 0)
		return;
	snprintf(path, sizeof path, "/proc/self/fd/%d/%s", dir,
	    cg_files[k].name);
	if ((wd = inotify_add_watch(t->notify, path, WATCH_EVENTS)) < 0)
		return;
	g->wd[k] = wd;
	t->watched[wd] = { g->uid, k };
}

/*
 * An event of a watch: the file to read again.  The daemon's own writes
 * are read again too: the kernel makes one event of two alike that come
 * before they are read, so that another's write just after one of ours
 * cannot be told from ours.
 */
static void
take_event(CgTree *t, const struct inotify_event *ev)
{
	auto it = t->watched.find(ev->wd);
	CgGroup *g;

	if (it == t->watched.end())
		return;
	auto [uid, k] = it->second;
	if ((g = cg_group(t, uid, false)) == nullptr || g->wd[k] != ev->wd)
		return;
	g->fresh &= ~(1u << k);
	if ((ev->mask & IN_IGNORED) != 0) {
		g->wd[k] = -1;
		t->watched.erase(it);
	}
}

/*
 * Every event since the last scan.  A queue that overflowed lost some:
 * every watched file is read again.
 */
void
cg_take_events(CgTree *t)
{
	alignas(struct inotify_event) char buf[16384];
	ssize_t n;

	if (t->notify < 0)
		return;
	while ((n = read(t->notify, buf, sizeof buf)) > 0)
		for (char *p = buf; p < buf + n;) {
			auto *ev = reinterpret_cast<struct inotify_event *>(p);
			if ((ev->mask & IN_Q_OVERFLOW) != 0)
				for (CgGroup &g : t->groups)
					g.fresh = 0;
			else
				take_event(t, ev);
			p += sizeof *ev + ev->len;
		}
}

/* A group's watches, gone with it. */
void
cg_unwatch(CgTree *t, CgGroup *g)
{
	for (int &wd : g->wd)
		if (wd >= 0) {
			inotify_rm_watch(t->notify, wd);
			t->watched.erase(wd);
			wd = -1;
		}
}

/* Where each part of a CgUser lies, to keep it from the last run. */
static const struct {
	unsigned part;
	std::size_t offset, size;
} part_fields[] = {
	{ CG_HAVE_POPULATED, offsetof(CgUser, populated),
	    sizeof(CgUser::populated) },
	{ CG_HAVE_USAGE,     offsetof(CgUser, usage_usec),
	    sizeof(CgUser::usage_usec) },
	{ CG_HAVE_NICE,	     offsetof(CgUser, nice_usec),
	    sizeof(CgUser::nice_usec) },
	{ CG_HAVE_IO,	     offsetof(CgUser, io_ops),
	    sizeof(CgUser::io_ops) },
	{ CG_HAVE_MEMORY,    offsetof(CgUser, memory_bytes),
	    sizeof(CgUser::memory_bytes) },
	{ CG_HAVE_WEIGHT,    offsetof(CgUser, weight),
	    sizeof(CgUser::weight) },
	{ CG_HAVE_IDLE,	     offsetof(CgUser, idle),
	    sizeof(CgUser::idle) },
};

void
cg_keep_parts(CgUser *now, const CgUser &was, unsigned parts)
{
	parts &= was.have;
	for (const auto &f : part_fields)
		if ((parts & f.part) != 0)
			memcpy(reinterpret_cast<char *>(now) + f.offset,
			    reinterpret_cast<const char *>(&was) + f.offset,
			    f.size);
	now->have |= parts;
}
