/*
 * One run of the scheduler: the structure read, the limits database read
 * again when it changed, the users' groups scanned and charged, the
 * arithmetic done, the weights written, and the statistics and the state
 * put into the kernel in one change.
 */
#ifndef TULM_DAEMON_RUN_H
#define TULM_DAEMON_RUN_H

#include <cstdint>
#include <ctime>
#include <string>
#include <sys/types.h>

#include "cgroup.h"
#include "lnodedb.h"
#include "state.h"
#include "tulm_sched.h"

/* The database file as last read: a change of any of these reads it again. */
struct DbStamp {
	std::string path;
	dev_t dev;
	ino_t ino;
	off_t size;
	struct timespec mtime;
};

/* The daemon's own faults, each warned once while it lasts. */
enum DaemonFault {
	DF_STRUCTURE, /* the current structure cannot be read */
	DF_RECORD,    /* nor the record of the open database */
	DF_DATABASE,  /* nor the database file */
	DF_PERSIST,   /* the state and statistics cannot be written */
	DF_COUNT,
};

/* What the daemon keeps from run to run. */
struct Daemon {
	CgTree *tree;
	SchedRange range;
	SchedCache cache;
	LnodeDb db;	  /* the database in force; empty: every user flat */
	bool stamped;	  /* db_stamp holds the file last read */
	DbStamp db_stamp;
	bool reread;	  /* read the database again, changed or not */
	std::string fault[DF_COUNT]; /* the last warned, not again */
	State state;	  /* as the last run left it */
	uint64_t runs;	  /* made by this process */
};

/*
 * The daemon's start: the root booted when it is not (hz the kernel's clock
 * ticks), the control groups found and opened, the state read.  Returns 0,
 * or -1 after a message: no root can be booted, or no control-group
 * hierarchy carries the cpu controller.
 */
int daemon_start(Daemon *d, const CgOptions *opt);

/*
 * One run at time now (seconds since the epoch).  Faults of a group or a
 * file are warnings and the run goes on; a run of a kernel that is not
 * installed does nothing.
 */
void daemon_run(Daemon *d, int64_t now);

/* Reads the database again at once, whether or not it changed. */
void daemon_reread(Daemon *d);

/* The seconds until the next run: delta of the structure, 1 at least. */
unsigned daemon_delta(void);

/*
 * The daemon's end: every group back to the neutral weight, the own
 * layout's processes moved back and its groups removed (release), or
 * nothing changed (a one-shot run's end).
 */
void daemon_stop(Daemon *d, bool release);

#endif
