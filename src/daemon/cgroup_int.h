/*
 * What the control-group files of the daemon share: the tree behind the
 * opaque CgTree, the table of the group files a run reads and writes, the
 * reads and writes themselves, and the warnings that each fault gets once.
 */
#ifndef TULM_DAEMON_CGROUP_INT_H
#define TULM_DAEMON_CGROUP_INT_H

#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cgroup.h"
#include "liblim.h"

/* The longest name of a group: a prefix, a uid and a suffix. */
constexpr std::size_t NAME_MAX_LEN = 32;

/* The hierarchies of a tree: weights, and usage (perhaps the same). */
enum CgHier { HW, HU, H_COUNT };

/* The files of a user's group. */
enum CgFile {
	CF_EVENTS,
	CF_PROCS,
	CF_UPROCS,
	CF_CPUSTAT,
	CF_CPUACCT,
	CF_IO,
	CF_MEMORY,
	CF_WEIGHT,
	CF_SHARES,
	CF_IDLE,
	CF_COUNT,
	CF_END = CF_COUNT, /* ends a list of files */
};

/* What a parser fills in. */
struct CgParse {
	CgUser *user;
	/* the pids found, with the group's uid; null when nobody asks */
	std::vector<std::pair<pid_t, uint32_t>> *placed;
};

/*
 * When a serving tree reads a file again: every run (a counter that grows
 * with every tick), when something wrote it (watched: a value another
 * manager may set), or every CG_SLOW_RUNS runs (a counter of its own pace).
 */
enum CgRefresh { CG_EVERY_RUN, CG_WATCHED, CG_SLOW };

/* A group file: where it lives, how it opens, what reads it. */
struct CgFileRow {
	const char *name;
	CgHier hier;
	int mode;	/* O_RDONLY, or O_RDWR for a file the daemon writes */
	bool optional;	/* absent: no source in that group, and no fault */
	/* 0, or -1 for content it cannot take; text ends in a NUL */
	int (*parse)(char *text, CgParse *p);
	unsigned parts;	/* the CG_HAVE_* parts of a CgUser it gives */
	CgRefresh refresh;
};

extern const CgFileRow cg_files[CF_COUNT];

/* The faults that are no errno, as cg_warn takes them. */
enum {
	CG_NOT_REGULAR = -1,
	CG_CONTENT = -2,
	CG_NUL = -3,
};

struct CgGroup {
	uint32_t uid;
	int dir[H_COUNT]; /* -1 where it could not be opened */
	int fd[CF_COUNT]; /* -1 until opened */
	uint32_t read_faults, write_faults; /* warned, by 1 << CgFile */
	uint32_t absent;		    /* optional files not there */
	bool created[H_COUNT];
	CgUser user;
	ino_t ino; /* of its directory as listed, 0 while not listed yet */
	/* a serving tree's: what was read and still holds, by 1 << CgFile */
	uint32_t fresh;
	int wd[CF_COUNT];	 /* the file's watch, -1 for none */
	uint16_t size[CF_COUNT]; /* the length last read or written */
};

struct CgTree {
	CgInfo info;
	const struct CgLayoutRow *layout;
	CgFile run_reads[8]; /* the files of every run, ended by CF_END */
	CgFile weight_file;  /* cpu.weight or cpu.shares */
	std::string path[H_COUNT];
	int root[H_COUNT];
	int users[H_COUNT]; /* user.slice or tulm/, -1 while absent */
	bool made_users[H_COUNT];
	bool shared;	   /* HU is HW */
	bool enabled_cpu;  /* the daemon turned cpu on in the v2 root */
	DIR *listing;	   /* over users[HW] */
	uint32_t faults;   /* the tree's own warned faults, by CgTreeFault */
	uint32_t reopened; /* files opened anew for each read, by 1 << CgFile */
	int keep_below;	   /* descriptors from here up are not kept */
	uint32_t uid_min, uid_max;
	std::vector<CgGroup> groups; /* by ascending uid */
	std::vector<CgGroup> spare;  /* the next run's groups, built here */
	std::vector<CgUser> out;
	/* the groups listed, uid and inode of the directory entry */
	std::vector<std::pair<uint32_t, ino_t>> found;
	std::vector<char> buf;
	/* the own layout's processes */
	/* each root's group, as a process's cgroup file names it */
	std::string top[H_COUNT] = { "/", "/" };
	int proc;
	DIR *procdir;
	std::vector<std::pair<pid_t, uint32_t>> placed;
	/* a serving tree's watches of the files another may write */
	bool serving;
	bool real;	/* on a control-group file system, not plain files */
	int notify;	/* the inotify descriptor, -1 for none */
	std::unordered_map<int, std::pair<uint32_t, CgFile>> watched;
	uint64_t scans;
};

/* The tree's own faults, each warned once while it lasts. */
enum CgTreeFault {
	TF_LIST,
	TF_MKDIR_USERS,
	TF_MKDIR_GROUP,
	TF_CONTROLLERS,
};

/* The layouts, by CgLayout: the users' directory and their groups' names. */
struct CgLayoutRow {
	CgLayout layout;
	const char *dir;
	const char *prefix, *suffix;
};

extern const CgLayoutRow cg_layouts[];

/* The group's name in its users' directory ("user-1000.slice"). */
void cg_group_name(const CgTree *t, uint32_t uid, char *buf, std::size_t size);

/*
 * The users' directory of hierarchy h, for a message: errno stays as it
 * is, so that it may stand beside these in the arguments of a warning.
 */
std::string cg_users_path(const CgTree *t, CgHier h);

/* A group's path for a message, to file ("" for the directory), the same. */
std::string cg_group_path(const CgTree *t, CgHier h, uint32_t uid,
    const char *file);

/*
 * Warns about what that names, the cause an errno or a CG_* fault, unless
 * *bits holds bit already (or also), then sets bit there.
 */
void cg_warn(uint32_t *bits, uint32_t also, unsigned bit,
    const std::string &what, int cause);

/*
 * The descriptors below which a group's files are kept open from run to
 * run: the limit of open files, raised to its hard one, less a reserve.
 */
int cg_keep_below(void);

/*
 * Opens dir/name for the mode, not following a link; -1 with errno, or
 * with errno 0 for what is not a regular file.  cg_open_cause tells the
 * cause of a failure as a warning takes it: the errno or CG_NOT_REGULAR.
 */
int cg_open_file(int dir, const char *name, int mode);
int cg_open_cause(void);

/*
 * The content of file k of g, ended by a NUL, in the tree's buffer; null
 * after its fault was warned (once), or silently for an optional file that
 * is not there.
 */
char *cg_read(CgTree *t, CgGroup *g, CgFile k);

/* Reads the whole of fd into the tree's buffer; its length, or -1. */
ssize_t cg_read_fd(CgTree *t, int fd);

/* Writes text over file k of g; 0, or an errno (nothing warned). */
int cg_put(CgTree *t, CgGroup *g, CgFile k, const char *text);

/* Writes text over the file at fd: from its start, cut to its length. */
int cg_put_fd(int fd, const char *text);

/*
 * Reads the number in [p, end) by rule, as limScanInteger does, of fewer
 * than 24 characters; 0, or -1 for anything else.
 */
int cg_scan_span(const char *p, const char *end, const LimIntRule *rule,
    uint64_t *v);

/* Whether the blank-separated words of text hold word. */
bool cg_has_word(const std::string &text, const char *word);

/* Whether the comma-separated list holds name; "" is held by "" alone. */
bool cg_lists(std::string_view list, std::string_view name);

/* The whole of a small file at dir/name, "" when it cannot be read. */
std::string cg_slurp(int dir, const char *name);

/* The group of uid in t->groups, made and opened when make is set. */
CgGroup *cg_group(CgTree *t, uint32_t uid, bool make);

/*
 * Reads every file of a run into g->user; with collect, the pids its
 * weight group holds go to t->placed.
 */
void cg_read_group(CgTree *t, CgGroup *g, bool collect);

/*
 * A serving tree's watches (cgwatch.cpp): whether file k of g holds what
 * was read last (it is then not read this run), the watch of a file just
 * read, the events since the last scan, and a group's watches gone with
 * it.
 */
bool cg_still_holds(const CgTree *t, const CgGroup *g, CgFile k);
void cg_watch(CgTree *t, CgGroup *g, CgFile k);
void cg_take_events(CgTree *t);
void cg_unwatch(CgTree *t, CgGroup *g);
/* Copies the parts (CG_HAVE_* bits) of was into now. */
void cg_keep_parts(CgUser *now, const CgUser &was, unsigned parts);

/* Opens the hierarchies' users' directories that have come since. */
void cg_open_users(CgTree *t);

/*
 * The own layout: moves the processes of proc that sit where the daemon
 * may take them into their users' groups, making the groups it lacks.
 */
void cg_move_processes(CgTree *t);

/* The own layout: makes tulm/ where it is missing; 0 or -1 after a warning. */
int cg_make_users(CgTree *t);

/* The own layout's exit: processes back to the roots, made groups removed. */
void cg_unmove(CgTree *t);

#endif
