/*
 * The pieces of the search for decay texts that do not depend on how it
 * finds the runs of half-lives: the doubles by their index, the order of
 * the half-lives, the forms of a usagedecay value, the deltas worth
 * trying, and the checks of a text by the handlers' own computation.
 * Any search for those texts, fast or by plain bisection, is built on
 * them, so that two searches differ only in how they look.
 */
#ifndef TULM_SETTINGS_DECAY_SEARCH_H
#define TULM_SETTINGS_DECAY_SEARCH_H

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "kernel_limits.h"

namespace decay_search {

/* Every index up to the bits of the largest double is a double. */
constexpr uint64_t LARGEST = 0x7fefffffffffffff;
/* Deltas tried around the estimate, after the one in force. */
constexpr int NEAR_DELTAS = 48;

inline double
at(uint64_t i)
{
	return std::bit_cast<double>(i);
}

inline uint64_t
index_of(double v)
{
	return std::bit_cast<uint64_t>(v);
}

/*
 * -1, 0 or 1 as v lies before, at or after target in the order of the
 * half-lives, for a function that rises or falls with them.  A value that
 * is no number lies before: the computation fails only for the shortest
 * half-lives (0/0, or a factor past the largest double).
 */
inline int
order(double v, double target, bool rising)
{
	int c = v > target ? 1 : v == target ? 0 : -1;

	if (std::isnan(v))
		return -1;
	return rising ? c : -c;
}

/* What the usage search looks for, and where it writes its text. */
struct UsageSearch {
	double run, tick;
	int16_t hz;
	char *buf;
	std::size_t size;
};

/* Whether the text in s's buffer, read with delta, gives both factors. */
bool gives_usage(const UsageSearch &s, uint16_t delta);

/* The half-life of the hours form at index i, in seconds. */
double hours_at(uint64_t i);
/* The largest hours the handler takes: their seconds must be finite. */
uint64_t largest_hours(void);
/* The half-life of the interval form at index i: i seconds. */
double seconds_at(uint64_t i);
/* A text of the interval form from lo to hi seconds that gives both. */
bool interval_text(const UsageSearch &s, uint64_t lo, uint64_t hi,
    uint16_t delta);

/*
 * The deltas to try, into out (room for NEAR_DELTAS + 3): the one in
 * force, then those around delta = -log2(run factor) x H for the
 * half-lives from hlo to hhi seconds that give the tick factor, then the
 * two ends, with which any half-life long or short enough gives a run
 * factor of 1 or of 0.
 */
int delta_candidates(const KernelLimits *k, double hlo, double hhi,
    uint16_t *out);

/*
 * The deltas from *first to *last that may give a run factor that the
 * exponents (delta / H) from elo to ehi give, with a half-life from hlo
 * to hhi seconds.  Only bounds: the handler's own computation decides for
 * each delta.
 */
void delta_bounds(double elo, double ehi, double hlo, double hhi,
    uint32_t *first, uint32_t *last);

/* Whether the text in buf gives the priority factor p and the bias. */
bool gives_pri(const char *buf, double p, uint64_t bias);

/*
 * Where the bias of a normal-nice half-life stands against the one looked
 * for: below it too short a half-life, for which the bound refuses the
 * pair, and above it one too close to m.
 */
int bias_order(double n, double m, uint64_t bias);

} // namespace decay_search

#endif
