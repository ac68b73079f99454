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

/* The span in which each parameter means something, and what NaN means. */
constexpr struct {
	double SchedParams::*field;
	double lo, hi, nan;
} spans[] = {
/*	  field                        lo  hi       NaN */
	{ &SchedParams::usage_decay,   0,  1,       0 },
	{ &SchedParams::maxusage,      0,  DBL_MAX, DBL_MAX },
	{ &SchedParams::maxuserpri,    0,  DBL_MAX, DBL_MAX },
	{ &SchedParams::maxpri,        0,  DBL_MAX, DBL_MAX },
	{ &SchedParams::maxushare,     0,  INF,     INF },
	{ &SchedParams::mingshare,     0,  DBL_MAX, 0 },
	{ &SchedParams::asyncnice,     0,  DBL_MAX, 1 },
};

/* Every count of an event, for the sums. */
constexpr uint64_t SchedEvents::*counts[] = {
	&SchedEvents::ticks, &SchedEvents::nice_ticks, &SchedEvents::swtch,
	&SchedEvents::bio, &SchedEvents::tio, &SchedEvents::clicks,
};

/* The events charged at a plain cost; ticks have a niced part. */
constexpr struct {
	uint64_t SchedEvents::*count;
	uint32_t SchedParams::*cost;
} costs[] = {
/*	  count                  cost */
	{ &SchedEvents::swtch,   &SchedParams::swtch_cost },
	{ &SchedEvents::bio,     &SchedParams::bio_cost },
	{ &SchedEvents::tio,     &SchedParams::tio_cost },
	{ &SchedEvents::clicks,  &SchedParams::click_cost },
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
	p.usage_decay = k->usage_decay;
	p.maxusage = k->maxusage;
	p.maxuserpri = k->maxuserpri;
	p.maxpri = k->maxpri;
	p.maxushare = k->maxushare;
	p.mingshare = k->mingshare;
	p.asyncnice = k->asyncnice;
	p.tick_cost = k->tick_cost;
	p.swtch_cost = k->swtch_cost;
	p.bio_cost = k->bio_cost;
	p.tio_cost = k->tio_cost;
	p.click_cost = k->click_cost;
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
