/*
 * The lnode cache: uids with whether the database has a line for them, in
 * the order of their last lookup, found through a hash of the uids.
 */
#include "tulm_sched.h"

namespace {

void
evict_oldest(SchedCache *c, SchedCacheCounts *n)
{
	c->index.erase(c->lru.back().uid);
	c->lru.pop_back();
	n->replaced++;
}

} // namespace

void
sched_cache_resize(SchedCache *c, long capacity, SchedCacheCounts *n)
{
	c->capacity = capacity > 0 ? static_cast<size_t>(capacity) : 0;
	while (c->lru.size() > c->capacity)
		evict_oldest(c, n);
}

SchedLookup
sched_cache_lookup(SchedCache *c, uint32_t uid, bool has_line,
    SchedCacheCounts *n)
{
	auto found = c->index.find(uid);

	if (found != c->index.end()) {
		c->lru.splice(c->lru.begin(), c->lru, found->second);
		if (found->second->has_line) {
			n->hits_valid++;
			return SCHED_HIT_VALID;
		}
		n->hits_invalid++;
		return SCHED_HIT_INVALID;
	}
	n->misses++;
	if (c->capacity == 0)
		return SCHED_MISS;
	if (c->lru.size() == c->capacity)
		evict_oldest(c, n);
	c->lru.push_front({ uid, has_line });
	c->index.emplace(uid, c->lru.begin());
	return SCHED_MISS;
}

void
sched_cache_clear(SchedCache *c)
{
	c->lru.clear();
	c->index.clear();
}
