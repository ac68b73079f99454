/*
 * The scheduling arithmetic of the fair-share scheduler: the charges of one
 * run, decayed usage, entitlements, share priorities and control-group
 * weights, and the lnode cache.  No I/O and no clock: the daemon measures,
 * calls these, and writes what they give.  C++ only.
 */
#ifndef TULM_SCHED_H
#define TULM_SCHED_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

#include "kernel_limits.h"

/* The kernel's weight range of one control-group version. */
struct SchedRange {
	uint32_t neutral, min, max;
};

/*
 * What a run takes from the structure.  The functions below read a
 * parameter outside its meaningful span as the nearest end of it, and a NaN
 * as written here, so that no output is ever NaN or beyond DBL_MAX:
 *
 *	parameter    span           NaN counts as
 *	usage_decay  [0, 1]         0 (no memory)
 *	maxusage     [0, DBL_MAX]   DBL_MAX (no cap)
 *	maxuserpri   [0, DBL_MAX]   DBL_MAX
 *	maxpri       [0, DBL_MAX]   DBL_MAX
 *	maxushare    [0, inf]       inf (no bound)
 *	mingshare    [0, DBL_MAX]   0 (no floor)
 *	asyncnice    [0, DBL_MAX]   1 (niced ticks charged as others)
 *
 * range is taken as given: min <= neutral <= max.
 */
struct SchedParams {
	bool share;	/* flags & LIM_FLAG_SHARE */
	bool adjgroups;	/* flags & LIM_FLAG_ADJGROUPS */
	double usage_decay, maxusage, maxuserpri, maxpri, maxushare, mingshare,
	    asyncnice;
	uint32_t tick_cost, swtch_cost, bio_cost, tio_cost, click_cost;
	SchedRange range;
};

/* The parameters of a run from the structure k, as stored there. */
SchedParams sched_params(const KernelLimits *k, SchedRange range);

/* Events of one run of one lnode, or summed over a run. */
struct SchedEvents {
	uint64_t ticks, nice_ticks, swtch, bio, tio, clicks;
};

/* Adds e to *sum field by field; a field that would wrap stays at its most. */
void sched_add_events(SchedEvents *sum, const SchedEvents *e);

/*
 * The charge of events e, computed in double:
 *   ((ticks - nice_ticks) + nice_ticks * asyncnice) * tick_cost
 *   + swtch * swtch_cost + bio * bio_cost + tio * tio_cost
 *   + clicks * click_cost
 * nice_ticks above ticks counts as ticks; the result is at most DBL_MAX.
 */
double sched_charge(const SchedParams *p, const SchedEvents *e);

/*
 * One decay step: min(maxusage, usage * usage_decay + charge).  A usage or
 * charge that is NaN or negative counts as 0, an infinite one as DBL_MAX.
 */
double sched_decay(const SchedParams *p, double usage, double charge);

/* One lnode of a run: the daemon fills the "in" part, sched_run the "out". */
struct SchedNode {
	/* in */
	uint32_t uid;
	int32_t group;	   /* index in the array of its group's lnode; -1: top */
	uint32_t shares;   /* 0 counts as 1 */
	uint32_t cgroups;  /* control groups charged to it this run (the lost
			      lnode may have several users); 0: none active */
	bool idle;	   /* the idle lnode */
	SchedEvents events; /* this run's, of its own processes only */
	double usage;	   /* its U before the run (own processes) */
	double group_usage; /* its U as a group before the run (adjgroups) */
	/* out */
	double charge;	   /* this run's charge of its own processes */
	double entitlement; /* E of its own processes; 0 when not active */
	double group_entitlement; /* E of it as a group; 0 when it is no
				     group or not active */
	double sharepri;   /* p of its own processes; 0 when not active */
	uint32_t weight;   /* for EACH of its control groups; 0: not active */
	/* also updated in place: usage, group_usage (after the run) */
};

struct SchedTotals {
	uint16_t active_users;	/* active lnodes with own processes, the
				   idle one included; saturates */
	uint16_t active_groups;	/* active lnodes that are groups; saturates */
	double high_usage;	/* largest usage after the run, of all lnodes'
				   own processes (group_usage is no user's) */
	double high_sharepri;	/* largest sharepri of the run */
	SchedEvents events;	/* sum of all events of the run */
};

/*
 * Usage below this counts as this in a group's share priority under
 * adjgroups, so that a group with no usage yet stays finite.
 */
constexpr double SCHED_GROUP_USAGE_FLOOR = 1e-6;

/*
 * One run over nodes[0..n), in any order: a group may come after its
 * members.  The caller guarantees that every group index is -1 or names
 * another node, and that groups form no cycle.  The rules:
 *
 * Activity.  A node is active when cgroups > 0.  A group (a node that some
 * node names as its group) is active when it or any node below it is.
 *
 * Usage.  Every node's charge comes from its events, and usage =
 * sched_decay(usage, charge) for every node, inactive ones too.  With
 * adjgroups, a group's group_usage = sched_decay(group_usage, its own
 * charge plus the charges of all nodes below it); without adjgroups, and
 * for a node that is no group, group_usage is left as it is.
 *
 * Entitlement.  The siblings of one level are the active top-level nodes,
 * or inside a group G its active members and, when G itself is active, G's
 * own processes as one more sibling with G's shares.  A sibling's E is the
 * level's E (1 at the top, G's group_entitlement inside G) times its shares
 * over the sum of the shares of the level's siblings.  A group's
 * group_entitlement is its E at its parent's level; its entitlement is that
 * of its own processes inside itself.
 *
 * adjgroups.  Among the sibling groups of one level, each group's E is
 * scaled by f_G = (E_G^2 / U_G) / (mean over those groups of E_H^2 / U_H),
 * U_G its group_usage after the run but at least SCHED_GROUP_USAGE_FLOOR;
 * f_G is then brought into [mingshare, maxushare], the floor winning when
 * mingshare > maxushare, and is 1 when the mean is 0 or not finite.  The
 * members' E are derived from the scaled E.  A scaled E is at most DBL_MAX.
 *
 * Share priority.  p = usage / E^2 of the active own processes, at most
 * maxuserpri (the idle lnode's at most maxpri); 0 when usage is 0, the cap
 * when usage is positive and E is 0.
 *
 * Weights.  Among the N active lnodes with own processes that are not idle,
 * wE_i = neutral * N * E_i / sum_j E_j (neutral each when every E is 0) is
 * what its entitlement alone would give, and B_i = maxushare * wE_i its
 * bound.  The w_i are min(c / p_i, B_i) with c chosen so that they sum to
 * N * neutral.  An lnode with p_i = 0 (no usage yet) sits at its bound for
 * any c; when those alone reach N * neutral, they share N * neutral in
 * proportion to wE_i and every other lnode gets 0.  When all bounds
 * together come to at most N * neutral, every lnode gets its bound.  The
 * weight of each of its control groups is w_i / cgroups rounded half away
 * from 0 and brought into [range.min, range.max].  The idle lnode's weight
 * is range.min.
 *
 * share clear.  Everything is computed as above, but the weight of every
 * active lnode, the idle one too, is range.neutral.
 *
 * Linear in n (expected): no sort.  It allocates scratch space of O(n).
 */
void sched_run(const SchedParams *p, SchedNode *nodes, size_t n,
    SchedTotals *totals);

/*
 * The lnode cache: up to capacity uids, each known to have a line in the
 * database (a valid lnode) or not (an invalid one), the least recently used
 * replaced.  A zero-initialised cache holds nothing.
 */
struct SchedCacheEntry {
	uint32_t uid;
	bool has_line;
};
struct SchedCache {
	std::list<SchedCacheEntry> lru;	/* most recently used first */
	std::unordered_map<uint32_t, std::list<SchedCacheEntry>::iterator>
	    index;
	size_t capacity = 0;
};

enum SchedLookup { SCHED_HIT_VALID, SCHED_HIT_INVALID, SCHED_MISS };

/* Counters of lookups; sched_cache_* add to them, never reset them. */
struct SchedCacheCounts {
	uint64_t hits_valid, hits_invalid, misses, replaced;
};

/*
 * Keeps at most capacity entries (lnode_count; <= 0: none).  Shrinking
 * evicts the least recently used, each counted in n->replaced.
 */
void sched_cache_resize(SchedCache *c, long capacity, SchedCacheCounts *n);

/*
 * A cached uid is a hit, valid or invalid by what was cached for it
 * (has_line is then not looked at), and becomes the most recently used.
 * Any other uid is a miss, and is cached with has_line, evicting the least
 * recently used when the cache is full (counted as replaced).
 */
SchedLookup sched_cache_lookup(SchedCache *c, uint32_t uid, bool has_line,
    SchedCacheCounts *n);

/* The database changed: forgets every entry, counting nothing. */
void sched_cache_clear(SchedCache *c);

#endif
