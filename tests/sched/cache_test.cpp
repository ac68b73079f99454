/*
 * The lnode cache: scripts of lookups, resizes and clears, each step with
 * what it must give and the counters after it.
 */
#include <gtest/gtest.h>
#include <vector>

#include "tulm_sched.h"

namespace {

enum Op { LOOKUP, RESIZE, CLEAR };

struct Step {
	Op op;
	long arg;	/* the uid looked up, or the capacity */
	bool has_line;
	SchedLookup want;
	SchedCacheCounts counts; /* valid, invalid, misses, replaced */
};

struct Script {
	const char *name;
	std::vector<Step> steps;
};

constexpr SchedLookup HIT = SCHED_HIT_VALID, NONE = SCHED_HIT_INVALID,
    MISS = SCHED_MISS;

TEST(SchedCache, Scripts)
{
	const Script scripts[] = {
		{ "a hit as cached, the least recently used replaced", {
			{ RESIZE, 2, 0, MISS, { 0, 0, 0, 0 } },
			{ LOOKUP, 1, true, MISS, { 0, 0, 1, 0 } },
			{ LOOKUP, 2, false, MISS, { 0, 0, 2, 0 } },
			{ LOOKUP, 1, false, HIT, { 1, 0, 2, 0 } },
			/* what the caller says of a cached uid is not read */
			{ LOOKUP, 2, true, NONE, { 1, 1, 2, 0 } },
			{ LOOKUP, 3, true, MISS, { 1, 1, 3, 1 } },
			{ LOOKUP, 2, true, NONE, { 1, 2, 3, 1 } },
			{ LOOKUP, 1, true, MISS, { 1, 2, 4, 2 } },
			{ LOOKUP, 2, true, NONE, { 1, 3, 4, 2 } },
			{ LOOKUP, 1, true, HIT, { 2, 3, 4, 2 } },
		} },
		{ "uid 0 and the largest uid are uids as any", {
			{ RESIZE, 1, 0, MISS, { 0, 0, 0, 0 } },
			{ LOOKUP, 0, true, MISS, { 0, 0, 1, 0 } },
			{ LOOKUP, 0, true, HIT, { 1, 0, 1, 0 } },
			{ LOOKUP, 4294967295, false, MISS, { 1, 0, 2, 1 } },
			{ LOOKUP, 4294967295, true, NONE, { 1, 1, 2, 1 } },
			{ LOOKUP, 0, true, MISS, { 1, 1, 3, 2 } },
		} },
		{ "a capacity of 0 or below keeps nothing and replaces none", {
			{ LOOKUP, 5, true, MISS, { 0, 0, 1, 0 } },
			{ LOOKUP, 5, true, MISS, { 0, 0, 2, 0 } },
			{ RESIZE, -1, 0, MISS, { 0, 0, 2, 0 } },
			{ LOOKUP, 5, true, MISS, { 0, 0, 3, 0 } },
		} },
		{ "shrinking evicts the least recently used", {
			{ RESIZE, 3, 0, MISS, { 0, 0, 0, 0 } },
			{ LOOKUP, 1, true, MISS, { 0, 0, 1, 0 } },
			{ LOOKUP, 2, true, MISS, { 0, 0, 2, 0 } },
			{ LOOKUP, 3, true, MISS, { 0, 0, 3, 0 } },
			{ LOOKUP, 1, true, HIT, { 1, 0, 3, 0 } },
			{ RESIZE, 3, 0, MISS, { 1, 0, 3, 0 } },
			{ RESIZE, 2, 0, MISS, { 1, 0, 3, 1 } },
			{ LOOKUP, 3, true, HIT, { 2, 0, 3, 1 } },
			{ LOOKUP, 1, true, HIT, { 3, 0, 3, 1 } },
			{ LOOKUP, 2, true, MISS, { 3, 0, 4, 2 } },
			/* growing keeps all; to 0 evicts all */
			{ RESIZE, 5, 0, MISS, { 3, 0, 4, 2 } },
			{ LOOKUP, 1, true, HIT, { 4, 0, 4, 2 } },
			{ RESIZE, 0, 0, MISS, { 4, 0, 4, 4 } },
			{ LOOKUP, 1, true, MISS, { 4, 0, 5, 4 } },
		} },
		{ "a clear forgets all and counts nothing", {
			{ RESIZE, 2, 0, MISS, { 0, 0, 0, 0 } },
			{ LOOKUP, 1, true, MISS, { 0, 0, 1, 0 } },
			{ LOOKUP, 2, false, MISS, { 0, 0, 2, 0 } },
			{ CLEAR, 0, 0, MISS, { 0, 0, 2, 0 } },
			{ LOOKUP, 2, true, MISS, { 0, 0, 3, 0 } },
			{ LOOKUP, 3, true, MISS, { 0, 0, 4, 0 } },
			{ LOOKUP, 2, false, HIT, { 1, 0, 4, 0 } },
			{ LOOKUP, 1, true, MISS, { 1, 0, 5, 1 } },
		} },
	};
	for (const auto &s : scripts) {
		SchedCache c{};
		SchedCacheCounts n{};

		SCOPED_TRACE(s.name);
		for (size_t k = 0; k < s.steps.size(); k++) {
			const Step &step = s.steps[k];
			const auto uid = static_cast<uint32_t>(step.arg);

			SCOPED_TRACE(testing::Message() << "step " << k);
			switch (step.op) {
			case LOOKUP:
				EXPECT_EQ(step.want, sched_cache_lookup(&c,
				    uid, step.has_line, &n));
				break;
			case RESIZE:
				sched_cache_resize(&c, step.arg, &n);
				break;
			case CLEAR:
				sched_cache_clear(&c);
				break;
			}
			EXPECT_EQ(step.counts.hits_valid, n.hits_valid);
			EXPECT_EQ(step.counts.hits_invalid, n.hits_invalid);
			EXPECT_EQ(step.counts.misses, n.misses);
			EXPECT_EQ(step.counts.replaced, n.replaced);
		}
	}
}

/* The order of use decides, over more uids than fit. */
TEST(SchedCache, KeepsTheMostRecentlyUsed)
{
	SchedCache c{};
	SchedCacheCounts n{};

	sched_cache_resize(&c, 1000, &n);
	for (uint32_t uid = 0; uid < 3000; uid++)
		sched_cache_lookup(&c, uid, uid % 2 == 0, &n);
	EXPECT_EQ(2000u, n.replaced);
	for (uint32_t uid = 2000; uid < 3000; uid++)
		EXPECT_EQ(uid % 2 == 0 ? SCHED_HIT_VALID : SCHED_HIT_INVALID,
		    sched_cache_lookup(&c, uid, true, &n)) << uid;
	EXPECT_EQ(3000u, n.misses);
	EXPECT_EQ(2000u, n.replaced);
	EXPECT_EQ(SCHED_MISS, sched_cache_lookup(&c, 1999, true, &n));
}

} // namespace
