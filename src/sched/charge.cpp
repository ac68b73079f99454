/*
 * A run's parameters and the arithmetic of one lnode: the table of how each
 * parameter is read, the events and their costs, the charge and the decay.
 */
#include "tulm_sched.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "sched_int.h"

namespace {

constexpr double INF = HUGE_VAL;

/* The rows' shorthand for the structures their fields are in. */
using P = SchedParams;
using K = KernelLimits;
using E = SchedEvents;

/*
 * The real parameters of a run, where the structure holds each, the span
 * in which it means something, and what a NaN means.
 */
constexpr struct {
	double P::*field;
	double K::*source;
	double lo, hi, nan;
} spans[] = {
/*	  field            source           lo  hi       NaN */
	{ &P::usage_decay, &K::usage_decay, 0,  1,       0 },
	{ &P::maxusage,    &K::maxusage,    0,  DBL_MAX, DBL_MAX },
	{ &P::maxuserpri,  &K::maxuserpri,  0,  DBL_MAX, DBL_MAX },
	{ &P::maxpri,      &K::maxpri,      0,  DBL_MAX, DBL_MAX },
	{ &P::maxushare,   &K::maxushare,   0,  INF,     INF },
	{ &P::mingshare,   &K::mingshare,   0,  DBL_MAX, 0 },
	{ &P::asyncnice,   &K::asyncnice,   0,  DBL_MAX, 1 },
};

/* Every count of an event, for the sums. */
constexpr uint64_t E::*counts[] = {
	&E::ticks, &E::nice_ticks, &E::swtch, &E::bio, &E::tio, &E::clicks,
};

/*
 * The events charged at a plain cost, and where the structure holds it;
 * ticks have a niced part.
 */
constexpr struct {
	uint64_t E::*count;
	uint32_t P::*cost;
	uint32_t K::*source;
} costs[] = {
/*	  count       cost            source */
	{ &E::swtch,  &P::swtch_cost, &K::swtch_cost },
	{ &E::bio,    &P::bio_cost,   &K::bio_cost },
	{ &E::tio,    &P::tio_cost,   &K::tio_cost },
	{ &E::clicks, &P::click_cost, &K::click_cost },
};

/* v as an amount: NaN and below 0 are 0, beyond DBL_MAX is DBL_MAX. */
double
amount(double v)
{
	return v > 0 ? std::min(v, DBL_MAX) : 0;
}

} // namespace

SchedParams
sched_params(const KernelLimits *k, SchedRange range)
{
	SchedParams p{};

	p.share = (k->flags & LIM_FLAG_SHARE) != 0;
	p.adjgroups = (k->flags & LIM_FLAG_ADJGROUPS) != 0;
	for (const auto &r : spans)
		p.*r.field = k->*r.source;
	p.tick_cost = k->tick_cost;
	for (const auto &c : costs)
		p.*c.cost = k->*c.source;
	p.range = range;
	return p;
}

SchedParams
sched_sane_params(const SchedParams *p)
{
	SchedParams s = *p;

	for (const auto &r : spans) {
		double v = s.*r.field;

		s.*r.field = std::isnan(v) ? r.nan : std::clamp(v, r.lo, r.hi);
	}
	return s;
}

void
sched_add_events(SchedEvents *sum, const SchedEvents *e)
{
	for (auto count : counts)
		if (__builtin_add_overflow(sum->*count, e->*count,
		    &(sum->*count)))
			sum->*count = UINT64_MAX;
}

double
sched_charge_sane(const SchedParams *p, const SchedEvents *e)
{
	uint64_t nice = std::min(e->nice_ticks, e->ticks);
	/* capped, so that a cost of 0 times it is 0 and never NaN */
	double ticks = std::min(static_cast<double>(e->ticks - nice) +
	    static_cast<double>(nice) * p->asyncnice, DBL_MAX);
	double sum = ticks * p->tick_cost;

	for (const auto &c : costs)
		sum += static_cast<double>(e->*c.count) * (p->*c.cost);
	return std::min(sum, DBL_MAX);
}

double
sched_charge(const SchedParams *p, const SchedEvents *e)
{
	SchedParams s = sched_sane_params(p);

	return sched_charge_sane(&s, e);
}

double
sched_decay_sane(const SchedParams *p, double usage, double charge)
{
	/* an overflow to inf is brought back by maxusage, at most DBL_MAX */
	return std::min(amount(usage) * p->usage_decay + amount(charge),
	    p->maxusage);
}

double
sched_decay(const SchedParams *p, double usage, double charge)
{
	SchedParams s = sched_sane_params(p);

	return sched_decay_sane(&s, usage, charge);
}
