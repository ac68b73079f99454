/*
 * The search for the decay texts of show -s as it was first written:
 * bisection over every half-life, and the C library's conversions for each
 * count of digits.  Kept, slow as it is, as the reference that the search
 * of the settings library must agree with text for text.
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
#include "scanvals.h"

namespace bisection {

namespace {

/* Every index up to the bits of the largest double is a double. */
constexpr uint64_t LARGEST = 0x7fefffffffffffff;
/* Deltas tried around the estimate, after the one in force. */
constexpr int NEAR_DELTAS = 48;

double
at(uint64_t i)
{
	return std::bit_cast<double>(i);
}

uint64_t
index_of(double v)
{
	return std::bit_cast<uint64_t>(v);
}

bool
same_bits(double a, double b)
{
	return index_of(a) == index_of(b);
}

/*
 * -1, 0 or 1 as v lies before, at or after target in the order of the
 * half-lives, for a function that rises or falls with them.  A value that
 * is no number lies before: the computation fails only for the shortest
 * half-lives (0/0, or a factor past the largest double).
 */
int
order(double v, double target, bool rising)
{
	int c = v > target ? 1 : v == target ? 0 : -1;

	if (std::isnan(v))
		return -1;
	return rising ? c : -c;
}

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

bool
reads_back(const char *text, double v)
{
	return same_bits(strtod(text, nullptr), v);
}

/* What the usage search looks for, and where it writes its text. */
struct UsageSearch {
	double run, tick;
	int16_t hz;
	char *buf;
	std::size_t size;
};

/* Whether the text in s's buffer, read with delta, gives both factors. */
bool
gives_usage(const UsageSearch &s, uint16_t delta)
{
	double run, tick;

	return usage_decay_of(s.buf, delta, s.hz, &run, &tick) == 0 &&
	    same_bits(run, s.run) && same_bits(tick, s.tick);
}

double
hours_at(uint64_t i)
{
	return hours_to_seconds(at(i));
}

/* The largest hours the handler takes: their seconds must be finite. */
uint64_t
largest_hours(void)
{
	uint64_t i = index_of(DBL_MAX / 3600.0);

	while (!std::isfinite(hours_at(i)))
		i--;
	while (std::isfinite(hours_at(i + 1)))
		i++;
	return i;
}

double
seconds_at(uint64_t i)
{
	return static_cast<double>(i);
}

/* The hours form takes digits and a decimal point only: fixed notation. */
bool
hours_text(const UsageSearch &s, uint64_t lo, uint64_t hi, uint16_t delta)
{
	return fewest_digits_first(at(lo), at(hi), [&](double v) {
		return shortest_number(s.buf, s.size, v, true) &&
		    gives_usage(s, delta);
	});
}

bool
interval_text(const UsageSearch &s, uint64_t lo, uint64_t hi,
    uint16_t delta)
{
	const char *unit = scanvals::time_token("second")->trans_abbrev;

	for (uint64_t v : { lo + (hi - lo) / 2, lo, hi }) {
		snprintf(s.buf, s.size, "%llu%s",
		    static_cast<unsigned long long>(v), unit);
		if (gives_usage(s, delta))
			return true;
	}
	return false;
}

/*
 * The deltas to try, into out (room for NEAR_DELTAS + 3): the one in
 * force, then those around delta = -log2(run factor) x H for the
 * half-lives from hlo to hhi seconds that give the tick factor, then the
 * two ends, with which any half-life long or short enough gives a run
 * factor of 1 or of 0.
 */
int
delta_candidates(const KernelLimits *k, double hlo, double hhi,
    uint16_t *out)
{
	double x = -std::log2(k->usage_decay), guess = x * (hlo / 2 + hhi / 2);
	int n = 0;
	auto add = [&](double d) {
		if (!(d >= 0.0 && d <= MAX_DELTA))
			return;
		auto v = static_cast<uint16_t>(d);
		for (int i = 0; i < n; i++)
			if (out[i] == v)
				return;
		out[n++] = v;
	};

	add(k->delta);
	if (x > 0.0 && guess <= MAX_DELTA)
		for (int i = 0; i < NEAR_DELTAS; i++)
			add(std::floor(guess + 0.5) +
			    (i % 2 ? (i + 1) / 2 : -(i / 2)));
	add(0);
	add(MAX_DELTA);
	return n;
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
	double lo, hi;

	if (!preimage(0, LARGEST, [&](uint64_t i) {
		    return order(pow(0.5, at(i)), run, false);
	    }, &elo, &ehi))
		return false;
	/* one more on each side for the rounding of delta / H */
	lo = std::floor(at(elo) * hlo) - 1.0;
	hi = std::ceil(at(ehi) * hhi) + 1.0;
	*first = lo >= 0.0 ? static_cast<uint32_t>(std::min(lo, 1.0 *
	    MAX_DELTA)) : 0;
	*last = hi <= MAX_DELTA ? static_cast<uint32_t>(std::max(hi, 0.0)) :
	    MAX_DELTA;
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

/* Whether the text in buf gives the priority factor p and the bias. */
bool
gives_pri(const char *buf, double p, uint64_t bias)
{
	PriDecay pd;

	return pri_decay_of(buf, &pd) == PRI_OK && same_bits(pd.p, p) &&
	    pd.bias == bias;
}

/*
 * Where the bias of a normal-nice half-life stands against the one looked
 * for: below it too short a half-life, for which the bound refuses the
 * pair, and above it one too close to m.
 */
int
bias_order(double n, double m, uint64_t bias)
{
	PriDecay pd;

	switch (pri_factors(n, m, &pd)) {
	case PRI_OK:
		return pd.bias < bias ? -1 : pd.bias > bias ? 1 : 0;
	case PRI_TOO_LONG:
		return -1;
	case PRI_NOT_LONGER:
	case PRI_NOT_PAIR:
	case PRI_NORMAL_NOT_POSITIVE:
	case PRI_MAX_NOT_POSITIVE:
		break;
	}
	return 1;
}

} // namespace

/*
 * With the fewest significant digits that read back, the number in fixed
 * notation, and in exponent notation where that is shorter and allowed.
 */
bool
shortest_number(char *buf, std::size_t size, double v, bool fixed)
{
	char exp[32];
	int digits = 0, places, n;

	if (!std::isfinite(v))
		return snprintf(buf, size, "%g", v) < static_cast<int>(size);
	do
		snprintf(exp, sizeof exp, "%.*e", digits, v);
	while (!reads_back(exp, v) && ++digits < 17);
	/* as many significant digits, the first of them exp10 places up */
	places = std::max(0, digits - atoi(strchr(exp, 'e') + 1));
	n = snprintf(buf, size, "%.*f", places, v);
	if (!fixed && strlen(exp) < static_cast<std::size_t>(n))
		return snprintf(buf, size, "%s", exp) < static_cast<int>(size);
	return n < static_cast<int>(size);
}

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

		if (!shortest_number(mtext, sizeof mtext, m, false) ||
		    !preimage(1, index_of(m) - 1, [&](uint64_t i) {
			    return bias_order(at(i), m, bias);
		    }, &nlo, &nhi))
			return false;
		return fewest_digits_first(at(nlo), at(nhi), [&](double n) {
			char ntext[32];
			return shortest_number(ntext, sizeof ntext, n, false) &&
			    snprintf(buf, size, "%s:%s", ntext, mtext) > 0 &&
			    gives_pri(buf, p, bias);
		});
	});
}

} // namespace bisection
