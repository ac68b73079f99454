/*
 * What the files of the scheduler's arithmetic share: the parameters of a
 * run made sane once, the charge and decay that take them so, and the
 * division of the weights.
 */
#ifndef TULM_SCHED_INT_H
#define TULM_SCHED_INT_H

#include <cstddef>

#include "tulm_sched.h"

/* p with each parameter in its span and no NaN, as tulm_sched.h lists them. */
SchedParams sched_sane_params(const SchedParams *p);

/* sched_charge and sched_decay for parameters made sane already. */
double sched_charge_sane(const SchedParams *p, const SchedEvents *e);
double sched_decay_sane(const SchedParams *p, double usage, double charge);

/* One lnode among those whose weights are divided: its E and p, its w. */
struct SchedShare {
	double e, p;	/* in: entitlement, share priority */
	double w;	/* out: its weight before the division by cgroups */
};

/*
 * The w of shares[0..n) by the rules of sched_run, for sane parameters p;
 * every w is finite and at least 0.
 */
void sched_divide_weights(const SchedParams *p, SchedShare *shares,
    size_t n);

#endif
