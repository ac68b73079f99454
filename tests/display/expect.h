/*
 * The report tests' model of a kernel structure: the fields the report
 * prints, the limsim pokes that set them, and the report they should give,
 * built from the report's formats.
 */
#ifndef TULM_TEST_DISPLAY_EXPECT_H
#define TULM_TEST_DISPLAY_EXPECT_H

#include <cstdint>
#include <string>
#include <vector>

namespace disptest {

/* The event classes in column order: swtch, bio, tio, tick, click. */
constexpr int CLASSES = 5;

/* A plain booted structure; each case sets what it is about. */
struct Kernel {
	uint32_t flags = 0x20 | 0x01 | 0x02;
	uint16_t delta = 4, maxusers = 100, active_users = 0,
		 active_groups = 0;
	int16_t lnode_count = 64, hz = 100;
	double usage_decay = 0.5, usage_decay_tick = 0.5;
	uint32_t cost[CLASSES] = { 1, 10, 5, 2, 0 };
	uint64_t count[CLASSES] = {};
	uint64_t pri_decay_bias = 275;
	double pri_decay_max = 0.5;
	double mingshare = 0.5, maxushare = 2, asyncnice = 0.1;
	double maxusage = 1e12, maxuserpri = 5e9, maxpri = 1e10;
	double high_usage = 0, high_sharepri = 0;
	uint64_t cache_hits_valid = 0, cache_hits_invalid = 0,
		 cache_misses = 0, lnodes_replaced = 0;
	uint32_t default_sys_flags = 0;
	uint32_t idle_uid = 900, lost_uid = 901;
};

/* "field=value" for limsim poke, doubles exact. */
std::vector<std::string> pokes(const Kernel &k);

/*
 * The whole report at a level, with or without -R; default_flags is the
 * list after "Default system flags =  ", as written by hand for the case.
 */
std::string report(const Kernel &k, int level, bool revealed,
    const std::string &default_flags);

/* The charges table alone, as the report embeds it under -R. */
std::string charges(const Kernel &k, int level);

/* printf into a string. */
std::string fmt(const char *format, ...)
    __attribute__((format(printf, 1, 2)));

/* The tulmadm options that select a level and -R. */
std::vector<std::string> show_args(int level, bool revealed);

} // namespace disptest

#endif
