/*
 * The decay arithmetic that the handlers and the writer of saved items
 * share: the writer must find the texts that give stored fields exactly,
 * and checks each by the very computation the handler makes.
 */
#ifndef TULM_SETTINGS_DECAY_H
#define TULM_SETTINGS_DECAY_H

#include <cstddef>
#include <cstdint>

#include "handlers.h"
#include "kernel_limits.h"

/* The largest delta, as the 16-bit handler takes it. */
constexpr uint16_t MAX_DELTA = MU16_MAX;

/* A usage half-life typed as hours, in seconds. */
double hours_to_seconds(double hours);

/*
 * The usage factors of a half-life of h seconds: of a run of delta ticks,
 * and of one tick at hz.  Either may be no finite number.
 */
double run_factor(double h, uint16_t delta);
double tick_factor(double h, int16_t hz);
/* Both: 0, or -1 when either is not finite. */
int usage_factors(double h, uint16_t delta, int16_t hz, double *run,
    double *tick);

/* The usage factors of a non-empty usagedecay value: 0, or -1 if refused. */
int usage_decay_of(const char *value, uint16_t delta, int16_t hz,
    double *run, double *tick);

/* Why a pridecay value is refused, in the order of the checks. */
enum PriResult {
	PRI_OK,
	PRI_NOT_PAIR,		 /* not seconds:seconds */
	PRI_NORMAL_NOT_POSITIVE, /* N not above 0 */
	PRI_MAX_NOT_POSITIVE,	 /* M not above 0 */
	PRI_NOT_LONGER,		 /* M not longer than N, as the factors say */
	PRI_TOO_LONG,		 /* M past the bound keeping the bias above 1 */
};

struct PriDecay {
	double n, m; /* the half-lives of normal and of max nice */
	double p, d; /* their factors */
	uint64_t bias;
};

/* The per-second priority decay factor of a half-life in seconds. */
double pri_factor(double half_life);
/* The factors and the bias of the half-lives n and m, with their checks. */
PriResult pri_factors(double n, double m, PriDecay *out);
/* The same for a non-empty pridecay value N:M. */
PriResult pri_decay_of(const char *value, PriDecay *out);

/*
 * Texts that give k's usage factors, read with the delta put in *delta
 * and k's hz, and its priority factor and bias.  False when no text gives
 * them exactly.  Numbers are written in the C locale's syntax, which the
 * caller puts in force for the numeric category.
 */
bool usage_decay_text(const KernelLimits *k, char *buf, std::size_t size,
    uint16_t *delta);
bool pri_decay_text(const KernelLimits *k, char *buf, std::size_t size);

#endif
