/*
 * The scheduler's state in the kernel directory (kernel/sched): every
 * lnode's decayed usage, every user's last samples of the cumulative
 * counters, and the table of the last run that `tulmd status` shows.  It is
 * rewritten whole at the end of every run, in one change with the
 * statistics of the structure, so that a restart, even after a kill, goes
 * on from the last run.
 */
#ifndef TULM_DAEMON_STATE_H
#define TULM_DAEMON_STATE_H

#include <cstdint>
#include <string>
#include <vector>

/* An lnode's usage, carried from run to run. */
struct StateLnode {
	uint32_t uid;
	double usage;	    /* of its own processes */
	double group_usage; /* as a group, under adjgroups */
};

/* A user's control group: its samples and its row of the last run. */
struct StateUser {
	uint32_t uid;
	unsigned have;	     /* CG_HAVE_* of the samples below */
	uint64_t usage_usec; /* cumulative, as last read */
	uint64_t nice_usec;
	uint64_t io_ops;
	/* the row of the last run */
	bool active;
	uint32_t lnode;	     /* the lnode it is charged to */
	int64_t group;	     /* that lnode's group's uid, or -1 */
	uint32_t shares;
	double entitlement, usage, sharepri;
	uint32_t weight;
	bool idle;
	double cpu_share;    /* of all the CPU the users had in the run */
};

struct State {
	long long since;  /* journal length when the statistics became ours */
	uint64_t runs;	  /* runs made on this root */
	int64_t time;	  /* the last run's time, in seconds since the epoch */
	std::string version; /* "v1" or "v2", and the layout, as last run */
	std::string layout;
	std::vector<StateLnode> lnodes; /* by ascending uid */
	std::vector<StateUser> users;	/* by ascending uid */
};

/*
 * Reads the state from text, the content of file (for messages).  Returns
 * 0; or -1 after a warning "FILE:LINE: ..." when the text is no state of
 * this version, leaving *s empty: the scheduler then starts afresh.
 */
int state_parse(const char *file, const std::string &text, State *s);

/*
 * Reads the state the last run left in the kernel directory, under the
 * shared lock, as state_parse does (path, kernel/sched's, for its
 * warning).  Returns 0; 1 when it is no state of this version, *s empty; or
 * -1 with errno when it cannot be read, ENOENT when there is none (a kernel
 * directory that cannot be locked holds none).  *s stays as it was then.
 */
int state_load(const char *path, State *s);

/* The text of s, as state_parse reads it back. */
std::string state_text(const State *s);

/* The lnode or the user of uid in s, or null. */
StateLnode *state_lnode(State *s, uint32_t uid);
const StateUser *state_user(const State *s, uint32_t uid);

#endif
