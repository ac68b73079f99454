/*
 * The division of the weights among the active lnodes of a run: each in
 * inverse proportion to its share priority, up to the bound its
 * entitlement sets, together N times the neutral weight.  The level of
 * that water-filling is found by selection, in expected linear time.
 */
#include "sched_int.h"

#include <algorithm>
#include <cfloat>
#include <vector>

namespace {

/* An lnode that has usage, as the search for the level c sees it. */
struct Step {
	double t;	/* the c at which it reaches its bound */
	double bound;
	double inv;	/* 1/p, of p taken relative to the least p */
};

/*
 * Where the sum over steps of min(c * inv, bound) is room, for steps whose
 * bounds together exceed room: *slope is the sum of inv of the steps below
 * their bounds at that c, *left the room they take together (c is left /
 * slope).  The sum grows with c and bends at each t: the median t of the
 * steps not yet placed tells on which side of it c lies, and halves them.
 */
void
level(Step *steps, size_t n, double room, double *left, double *slope)
{
	size_t lo = 0, hi = n;
	double capped = 0;	/* bounds of the steps below c */
	auto by_t = [](const Step &a, const Step &b) { return a.t < b.t; };

	*slope = 0;
	while (lo < hi) {
		size_t mid = lo + (hi - lo) / 2;
		double below = 0, above = 0, at;

		std::nth_element(steps + lo, steps + mid, steps + hi, by_t);
		for (size_t i = lo; i <= mid; i++)
			below += steps[i].bound;
		for (size_t i = mid + 1; i < hi; i++)
			above += steps[i].inv;
		/* t is infinite for a step with no bound */
		at = capped + below + (*slope + above > 0 ?
		    steps[mid].t * (*slope + above) : 0);
		if (at >= room) {
			*slope += above + steps[mid].inv;
			hi = mid;
		} else {
			capped += below;
			lo = mid + 1;
		}
	}
	*left = room - capped;
}

} // namespace

void
sched_divide_weights(const SchedParams *p, SchedShare *shares, size_t n)
{
	const double neutral = p->range.neutral;
	const double total = neutral * static_cast<double>(n);
	double emax = 0, esum = 0, pmin = DBL_MAX, left, slope;
	double zero_bounds = 0, zero_fair = 0, bounds = 0;
	std::vector<Step> steps;
	/* wE, of E relative to the largest so that their sum stays finite */
	auto fair = [&](const SchedShare *s) {
		return esum > 0 ? total * (s->e / emax) / esum : neutral;
	};

	for (size_t i = 0; i < n; i++) {
		emax = std::max(emax, shares[i].e);
		if (shares[i].p > 0)
			pmin = std::min(pmin, shares[i].p);
	}
	for (size_t i = 0; i < n; i++)
		esum += emax > 0 ? shares[i].e / emax : 0;
	/*
	 * w holds the bound until the weight is known; a wE of 0 is bound at
	 * 0 even when maxushare is infinite
	 */
	for (size_t i = 0; i < n; i++) {
		SchedShare *s = &shares[i];
		double f = fair(s);

		s->w = f > 0 ? p->maxushare * f : 0;
		if (s->p > 0) {
			bounds += s->w;
			continue;
		}
		zero_bounds += s->w;
		zero_fair += f;
	}
	if (zero_bounds >= total && zero_fair > 0) {
		/* the lnodes with no usage yet take all, as their E gives */
		for (size_t i = 0; i < n; i++) {
			SchedShare *s = &shares[i];

			s->w = s->p > 0 ? 0 : total * (fair(s) / zero_fair);
		}
		return;
	}
	/* all at their bounds fit: nothing left to divide */
	if (bounds <= total - zero_bounds)
		return;
	/* p relative to the least, so that 1/p stays finite */
	for (size_t i = 0; i < n; i++) {
		const SchedShare *s = &shares[i];
		double rel = s->p / pmin;

		if (s->p > 0)
			steps.push_back({ s->w > 0 ? s->w * rel : 0, s->w,
			    1 / rel });
	}
	level(steps.data(), steps.size(), total - zero_bounds, &left, &slope);
	for (size_t i = 0; i < n; i++) {
		SchedShare *s = &shares[i];

		/* left * inv / slope is c * inv, and cannot overflow */
		if (s->p > 0 && slope > 0)
			s->w = std::min(left * ((pmin / s->p) / slope), s->w);
	}
}
