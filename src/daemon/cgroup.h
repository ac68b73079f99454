/*
 * The daemon's control groups on Linux: where the hierarchies are, the
 * users' groups in them, what each group measured, and the CPU weights the
 * daemon gives them.  A tree keeps its descriptors open from one run to
 * the next; every fault of a group is one warning and never stops a run.
 */
#ifndef TULM_DAEMON_CGROUP_H
#define TULM_DAEMON_CGROUP_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum CgVersion { CG_V1, CG_V2 };

/* Where the CPU usage of a group is read. */
enum CgUsage {
	CG_USAGE_NONE,
	CG_USAGE_CPUSTAT, /* cpu.stat: usage_usec and nice_usec */
	CG_USAGE_CPUACCT, /* cpuacct.usage: nanoseconds, no nice part */
};

/*
 * The hierarchies a tree works on: the one that takes the weights, and the
 * one usage is read from (on v2 the same; on v1 cpuacct's, which may be
 * the cpu hierarchy itself when the two are mounted together, or on a
 * hybrid mount the unified v2 hierarchy).
 */
struct CgPlace {
	CgVersion version; /* of the weight hierarchy */
	std::string weight;
	std::string usage; /* "" when there is no usage source */
	CgUsage usage_kind;
};

/* A control-group mount of /proc/self/mountinfo. */
struct CgMount {
	std::string point; /* the mount point, its escapes decoded */
	std::string root;  /* the part of the hierarchy mounted there */
	bool v2;
	bool cpu, cpuacct; /* v1: the controllers it carries */
};

/*
 * The control-group mounts of a mountinfo text, in its order.  Lines that
 * are no control-group mount, or not whole, are passed over.
 */
std::vector<CgMount> cgParseMountinfo(std::string_view text);

/*
 * The group that the directory at path is in its hierarchy, as
 * /proc/PID/cgroup names groups ("/" for the top of a whole hierarchy,
 * "/sub" below it), from the deepest of mounts that holds path; path has no
 * link in it.  "" when no mount holds it.
 */
std::string cgGroupOf(const std::vector<CgMount> &mounts,
    std::string_view path);

/*
 * Chooses the hierarchies among mounts: a v2 mount whose cgroup.controllers
 * lists cpu, else the v1 mounts of cpu and cpuacct with, on a hybrid
 * machine, the v2 mount for usage.  Returns 0, or -1 after a warning when
 * no hierarchy carries the cpu controller.
 */
int cgLocateMounts(const std::vector<CgMount> &mounts, CgPlace *place);

/*
 * Takes root as the control-group mount: v2 when it holds
 * cgroup.controllers, else v1 with cpu/ and cpuacct/ beneath it (links
 * between the two, as co-mounted systems make them, are followed) and
 * unified/ when it is there.  Returns 0, or -1 after a warning.
 */
int cgLocateRoot(const char *root, CgPlace *place);

/*
 * Discovery at start: TULM_CGROUP_ROOT when it is set and not empty, else
 * /proc/self/mountinfo.  Returns 0, or -1 after a warning.
 */
int cgLocate(CgPlace *place);

enum CgLayout {
	CG_LAYOUT_SYSTEMD, /* user.slice/user-UID.slice, made by systemd */
	CG_LAYOUT_OWN,	   /* tulm/UID, made by the daemon */
};

struct CgOptions {
	/* The users the daemon manages: never root or system accounts. */
	uint32_t uid_min = 1000;
	uint32_t uid_max = 60000;
	/*
	 * Where the own layout finds processes to move: null for /proc when
	 * the weight hierarchy is a control-group file system and for none
	 * on other trees (whose groups hold no processes), "" for none.
	 */
	const char *proc = nullptr;
	/*
	 * A tree of many runs (the daemon's): the files another manager may
	 * change (the weight, cpu.idle, cgroup.events) are watched and read
	 * again only when something wrote them, the block I/O and memory of
	 * a group are read every CG_SLOW_RUNS runs, and a weight near enough
	 * to the one asked (CG_WEIGHT_SLACK) is left, so that a busy user
	 * costs about one read a run.  A tree of one run reads everything
	 * and writes every weight that differs.
	 */
	bool serving = false;
};

/* The runs between two reads of a serving tree's block I/O and memory. */
constexpr unsigned CG_SLOW_RUNS = 8;

/*
 * A serving tree leaves a weight within 1/CG_WEIGHT_SLACK of the one it
 * read back (or wrote) as it is.
 */
constexpr unsigned CG_WEIGHT_SLACK = 64;

/* What a tree is, fixed at its opening. */
struct CgInfo {
	CgVersion version;
	CgLayout layout;
	CgUsage usage;
	uint32_t weight_min, weight_max, weight_neutral;
	bool has_idle; /* cpu.idle: v2 only; v1 gives idle the lowest weight */
	bool moves;    /* the own layout moves the processes of a proc */
};

/* The parts of a CgUser that this run read. */
enum {
	CG_HAVE_POPULATED = 0x01,
	CG_HAVE_USAGE = 0x02,
	CG_HAVE_NICE = 0x04,
	CG_HAVE_IO = 0x08,
	CG_HAVE_MEMORY = 0x10,
	CG_HAVE_WEIGHT = 0x20,
	CG_HAVE_IDLE = 0x40,
};

/*
 * One user's group as a scan read it.  v2 gives every part; v1 has no
 * source of block I/O or memory here, and its usage has a nice part only
 * on a hybrid mount.  A part whose file could not be read or parsed this
 * run has its bit clear in have (and the fault was warned about).
 */
struct CgUser {
	uint32_t uid;
	unsigned have;	     /* CG_HAVE_* */
	bool populated;	     /* the group holds processes */
	bool idle;	     /* cpu.idle as read back */
	uint32_t weight;     /* cpu.weight or cpu.shares as read back */
	uint64_t usage_usec; /* cumulative CPU time */
	uint64_t nice_usec;  /* the niced part of it */
	uint64_t io_ops;     /* cumulative reads and writes of io.stat */
	uint64_t memory_bytes; /* memory.current now */
};

/* A tree of open hierarchies and the users' groups found in them. */
struct CgTree;

/*
 * Opens the hierarchies of place and decides the layout: systemd's when
 * user.slice exists in the weight hierarchy, else the daemon's own.  opt
 * null takes the defaults.  Null after a warning when a hierarchy cannot
 * be opened.  cgRelease or cgClose frees it.
 */
CgTree *cgOpen(const CgPlace *place, const CgOptions *opt);

const CgInfo *cgInfo(const CgTree *t);

/*
 * One run's users, by ascending uid: the groups that exist (systemd's
 * slices, or tulm/UID) and, in the own layout, the users of proc whose
 * processes sit in a hierarchy's root group or in a tulm/ group, moved
 * into their group (made when it is missing).  Processes that another
 * manager placed stay where they are.  Sets *count; the array is the
 * tree's, valid until the next scan, cgRelease or cgClose.
 */
const CgUser *cgScan(CgTree *t, std::size_t *count);

/*
 * Gives user index of the last scan its weight (clamped to the version's
 * range) and idle state: on v2 cpu.idle, on v1 (and a kernel without
 * cpu.idle) the lowest weight.  Writes a file only when the scan read back
 * another value.  Returns 0, or -1 after a warning (a group that vanished
 * since the scan, say).
 */
int cgWrite(CgTree *t, std::size_t index, uint32_t weight, bool idle);

/* Every group of the last scan back to the neutral weight, cpu.idle 0. */
void cgNeutral(CgTree *t);

/*
 * The daemon's exit: every group neutral; in the own layout every process
 * of a tulm/ group back in the hierarchy's root group (the only place the
 * daemon takes them from) and the groups this tree made removed, children
 * first.  Then as cgClose.
 */
void cgRelease(CgTree *t);

/* Closes every descriptor and frees t, changing nothing: a run of its own. */
void cgClose(CgTree *t);

#endif
