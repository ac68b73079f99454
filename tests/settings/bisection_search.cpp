/*
 * The search for the decay texts of show -s as it was first written:
 * bisection over every half-life, and the C library's conversions for each
 * count of digits.  Kept, slow as it is, as the reference that the search
 * of the settings library must agree with text for text; what it checks a
 * text with, and the deltas it tries, are the library's own.
 */
#include "bisection_search.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "decay.h"
#include "decay_search.h"
#include "decimal.h"
#include "scanvals.h"

namespace bisection {

namespace {

using namespace decay_search;

/*
 * The run of indices from lo to hi at which cmp gives 0, for a cmp that
 * goes from -1 through 0 to 1 as the index grows (any part may be empty).
 * False when there is none.
 */
template <typename Cmp>
bool
preimage(uint64_t lo, uint64_t hi, Cmp cmp, uint64_t *first, uint64_t *last)
{
	uint64_t a = lo, b = hi;

	if (lo > hi)
		return false;
	while (a < b) {
		uint64_t mid = a + (b - a) / 2;
		if (cmp(mid) < 0)
			a = mid + 1;
		else
			b = mid;
	}
	if (cmp(a) != 0)
		return false;
	*first = a;
	for (b = hi; a < b;) {
		uint64_t mid = a + (b - a + 1) / 2;
		if (cmp(mid) > 0)
			b = mid - 1;
		else
			a = mid;
	}
	*last = a;
	return true;
}

/*
 * Offers take() values from [a, b], those with the fewest digits first:
 * 0 when it is the lower end, then the middle rounded to 1, 2, ... 17
 * significant digits, the last of which is the middle itself.  True as
 * soon as take() accepts one.
 */
template <typename Take>
bool
fewest_digits_first(double a, double b, Take take)
{
	double mid = a + (b - a) / 2, last = NAN;
	char buf[32];

	if (a == 0.0 && take(0.0))
		return true;
	for (int prec = 0; prec <= 16; prec++) {
		snprintf(buf, sizeof buf, "%.*e", prec, mid);
		double v = strtod(buf, nullptr);

		if (!(v >= a && v <= b) || same_bits(v, last))
			continue;
		last = v;
		if (take(v))
			return true;
	}
	return false;
}

/* The hours form takes digits and a decimal point only: fixed notation. */
bool
hours_text(const UsageSearch &s, uint64_t lo, uint64_t hi, uint16_t delta)
{
	return fewest_digits_first(at(lo), at(hi), [&](double v) {
		return library_shortest(s.buf, s.size, v, true) &&
		    gives_usage(s, delta);
	});
}

/*
 * The deltas from *first to *last that may give the run factor with a
 * half-life from hlo to hhi seconds: delta / H must be an exponent at
 * which 0.5 raised to it is the factor.  Only bounds: the handler's own
 * computation decides for each delta.  False when there is none.
 */
bool
run_deltas(double run, double hlo, double hhi, uint32_t *first,
    uint32_t *last)
{
	uint64_t elo, ehi;

	if (!preimage(0, LARGEST, [&](uint64_t i) {
		    return order(pow(0.5, at(i)), run, false);
	    }, &elo, &ehi))
		return false;
	delta_bounds(at(elo), at(ehi), hlo, hhi, first, last);
	return true;
}

/*
 * One form of the value, its half-lives at the indices lo to hi: those
 * that give the tick factor, and among them, for each delta tried, those
 * that give the run factor as well.
 */
template <typename Text>
bool
search_form(const KernelLimits *k, const UsageSearch &s, uint64_t lo,
    uint64_t hi, double (*seconds)(uint64_t), Text text, uint16_t *delta)
{
	uint16_t deltas[NEAR_DELTAS + 3];
	uint64_t tlo, thi;
	/* a factor that is not finite is refused, as the handler refuses it */
	auto finite = [](double f) {
		return std::isfinite(f) ? f : static_cast<double>(NAN);
	};

	if (!preimage(lo, hi, [&](uint64_t i) {
		    return order(finite(tick_factor(seconds(i), s.hz)), s.tick,
			s.hz >= 0);
	    }, &tlo, &thi))
		return false;
	auto gives_run = [&](uint32_t d) {
		uint64_t rlo, rhi;
		auto cmp = [&](uint64_t i) {
			return order(finite(run_factor(seconds(i),
			    static_cast<uint16_t>(d))), s.run, true);
		};
		/* the ends first: most deltas give no such half-life */
		if (cmp(tlo) > 0 || cmp(thi) < 0 ||
		    !preimage(tlo, thi, cmp, &rlo, &rhi) ||
		    !text(s, rlo, rhi, static_cast<uint16_t>(d)))
			return false;
		*delta = static_cast<uint16_t>(d);
		return true;
	};
	int n = delta_candidates(k, seconds(tlo), seconds(thi), deltas);
	for (int j = 0; j < n; j++)
		if (gives_run(deltas[j]))
			return true;
	/* then every delta that can give the run factor at these half-lives */
	uint32_t first, last;
	if (!run_deltas(s.run, seconds(tlo), seconds(thi), &first, &last))
		return false;
	for (uint32_t d = first; d <= last; d++)
		if (gives_run(d))
			return true;
	return false;
}

} // namespace

bool
usage_decay_text(const KernelLimits *k, char *buf, std::size_t size,
    uint16_t *delta)
{
	const UsageSearch s = { k->usage_decay, k->usage_decay_tick, k->hz, buf,
		size };

	/* hours first: they read the same in every language */
	return search_form(k, s, 0, largest_hours(), hours_at, hours_text,
		   delta) ||
	    search_form(k, s, 0, INT_MAX, seconds_at, interval_text, delta);
}

/*
 * The max-nice half-life M fixes the priority factor alone; for each M
 * tried, the normal-nice half-lives below it that give the bias.
 */
bool
pri_decay_text(const KernelLimits *k, char *buf, std::size_t size)
{
	const double p = k->pri_decay_max;
	const uint64_t bias = k->pri_decay_bias;
	uint64_t mlo, mhi;

	if (!preimage(1, LARGEST, [&](uint64_t i) {
		    return order(pri_factor(at(i)), p, true);
	    }, &mlo, &mhi))
		return false;
	return fewest_digits_first(at(mlo), at(mhi), [&](double m) {
		uint64_t nlo, nhi;
		char mtext[32];

		if (!library_shortest(mtext, sizeof mtext, m, false) ||
		    !preimage(1, index_of(m) - 1, [&](uint64_t i) {
			    return bias_order(at(i), m, bias);
		    }, &nlo, &nhi))
			return false;
		return fewest_digits_first(at(nlo), at(nhi), [&](double n) {
			char ntext[32];
			return library_shortest(ntext, sizeof ntext, n, false) &&
			    snprintf(buf, size, "%s:%s", ntext, mtext) > 0 &&
			    gives_pri(buf, p, bias);
		});
	});
}

} // namespace bisection
