/*
 * The search for the decay values that give stored factors exactly.  Each
 * factor is a monotone function of its half-life with an inverse in closed
 * form: the half-lives at which it would reach halfway to its neighbours
 * are near the ends of the run of those that give the stored bits, and a
 * few steps over the doubles (or integers) around them find those ends as
 * bisection over all of them would.  A short text inside the run is then
 * taken only when the handler's own computation, from that very text,
 * gives them.
 */
#include "decay.h"
#include "decay_search.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <numbers>

#include "decimal.h"
#include "scanvals.h"

namespace decay_search {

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

void
delta_bounds(double elo, double ehi, double hlo, double hhi,
    uint32_t *first, uint32_t *last)
{
	/* one more on each side for the rounding of delta / H */
	double lo = std::floor(elo * hlo) - 1.0;
	double hi = std::ceil(ehi * hhi) + 1.0;

	*first = lo >= 0.0 ? static_cast<uint32_t>(std::min(lo, 1.0 *
	    MAX_DELTA)) : 0;
	*last = hi <= MAX_DELTA ? static_cast<uint32_t>(std::max(hi, 0.0)) :
	    MAX_DELTA;
}

bool
gives_pri(const char *buf, double p, uint64_t bias)
{
	PriDecay pd;

	return pri_decay_of(buf, &pd) == PRI_OK && same_bits(pd.p, p) &&
	    pd.bias == bias;
}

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

} // namespace decay_search

namespace {

using namespace decay_search;

/* log2 of half the least double above 0 */
constexpr double LOG2_HALF_LEAST = -1075.0;

/*
 * The first index from lo to hi at which past() holds, or hi + 1 when none
 * does, for a past() that stays true once true as the index grows: out
 * from the guess in steps that double, then bisection.  Any guess gives
 * the same index; one near it costs a few calls.
 */
template <typename Past>
uint64_t
first_past(uint64_t lo, uint64_t hi, uint64_t guess, Past past)
{
	/* the index lies from a to b */
	uint64_t a = lo, b = hi + 1, g = std::clamp(guess, lo, hi);

	if (past(g)) {
		b = g;
		for (uint64_t step = 1; a < b; step *= 2) {
			uint64_t i = b - std::min(step, b - a);
			if (!past(i)) {
				a = i + 1;
				break;
			}
			b = i;
		}
	} else {
		a = g + 1;
		for (uint64_t step = 1; a < b; step *= 2) {
			uint64_t i = a - 1 + std::min(step, b - a);
			if (past(i)) {
				b = i;
				break;
			}
			a = i + 1;
		}
	}
	while (a < b) {
		uint64_t mid = a + (b - a) / 2;
		if (past(mid))
			b = mid;
		else
			a = mid + 1;
	}
	return a;
}

/*
 * The run of indices from lo to hi at which cmp gives 0, for a cmp that
 * goes from -1 through 0 to 1 as the index grows (any part may be empty),
 * looked for from the guesses of its ends.  False when there is none.
 */
template <typename Cmp>
bool
preimage(uint64_t lo, uint64_t hi, uint64_t guess_first, uint64_t guess_last,
    Cmp cmp, uint64_t *first, uint64_t *last)
{
	uint64_t a;

	if (lo > hi)
		return false;
	a = first_past(lo, hi, guess_first, [&](uint64_t i) {
		return cmp(i) >= 0;
	});
	if (a > hi || cmp(a) != 0)
		return false;
	*first = a;
	*last = first_past(a, hi, guess_last, [&](uint64_t i) {
		return cmp(i) > 0;
	}) - 1;
	return true;
}

/*
 * log2 of the value halfway from f to its neighbour above (up) or below:
 * whatever rounds to f lies between the two.  Below 0 there is none.
 */
double
log2_halfway(double f, bool up)
{
	double next;

	if (f == 0.0)
		return up ? LOG2_HALF_LEAST : -INFINITY;
	next = at(up ? index_of(f) + 1 : index_of(f) - 1);
	return std::log2(f) + (next - f) / (2.0 * f * std::numbers::ln2);
}

/*
 * The half-life -x / log2(f) at which a factor 0.5^(x / H) would be f:
 * past every one (infinite) for a factor of 1 or beyond.
 */
double
half_life_at(double x, double log2_f)
{
	double h = -x / log2_f;

	return h < 0.0 ? INFINITY : h;
}

/* The index of the double v, or 0 for none above 0. */
uint64_t
double_index(double v)
{
	return v > 0.0 ? index_of(v) : 0;
}

/* The integer at or below v, as far as an index goes; 0 for none above. */
uint64_t
integer_index(double v)
{
	if (!(v > 0.0))
		return 0;
	return v < 0x1p63 ? static_cast<uint64_t>(v) : UINT64_MAX;
}

/*
 * Whether a handler can store f as a factor: 0.5 raised to a power from 0
 * up, which is from +0 to 1, or, for the ticks of an hz below 0, to a
 * power below 0, which is 1 or above but finite.  No text gives another,
 * nor -0, whatever the search tries.
 */
bool
possible_factor(double f, bool above_one)
{
	if (std::signbit(f) || std::isnan(f))
		return false;
	return above_one ? f >= 1.0 && f <= DBL_MAX : f <= 1.0;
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

	if (a == 0.0 && take(0.0))
		return true;
	for (int prec = 0; prec <= 16; prec++) {
		double v = rounded_to(mid, prec);

		if (!(v >= a && v <= b) || same_bits(v, last))
			continue;
		last = v;
		if (take(v))
			return true;
	}
	return false;
}

/* The index of the hours nearest h seconds. */
uint64_t
hours_index(double h)
{
	return double_index(h / 3600.0);
}

/* The longest interval scaninterval reads, in seconds. */
uint64_t
largest_seconds(void)
{
	return INT_MAX;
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

/* A form of the usagedecay value: its half-lives by index, and its text. */
struct Form {
	double (*seconds)(uint64_t i);
	/* an index whose half-life is near h seconds */
	uint64_t (*index)(double h);
	uint64_t (*last)(void);
	bool (*text)(const UsageSearch &s, uint64_t lo, uint64_t hi,
	    uint16_t delta);
};

/* hours first: they read the same in every language */
const Form forms[] = {
/*	  seconds     index          last             text */
	{ hours_at,   hours_index,   largest_hours,   hours_text },
	{ seconds_at, integer_index, largest_seconds, interval_text },
	{ nullptr,    nullptr,       nullptr,         nullptr },
};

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

	/* the factor falls as the exponent x = -log2(factor) grows */
	if (!preimage(0, LARGEST, double_index(-log2_halfway(run, true)),
		double_index(-log2_halfway(run, false)), [&](uint64_t i) {
			return order(pow(0.5, at(i)), run, false);
		}, &elo, &ehi))
		return false;
	delta_bounds(at(elo), at(ehi), hlo, hhi, first, last);
	return true;
}

/* A factor that is not finite is refused, as the handler refuses it. */
double
finite(double f)
{
	return std::isfinite(f) ? f : static_cast<double>(NAN);
}

/*
 * One form of the value: the half-lives that give the tick factor, and
 * among them, for each delta tried, those that give the run factor too.
 * The deltas that leave no room for it at the ends of the run are passed
 * over, as they would fail there.
 */
bool
search_form(const KernelLimits *k, const UsageSearch &s, const Form &f,
    uint16_t *delta)
{
	uint16_t deltas[NEAR_DELTAS + 3];
	uint64_t tlo, thi, d0, d1;
	uint32_t first, last;
	/* the tick factor falls with the half-life for an hz below 0 */
	const bool rising = s.hz >= 0;
	auto tick_near = [&](bool up) {
		return f.index(half_life_at(1.0 / s.hz,
		    log2_halfway(s.tick, up)));
	};
	auto tick = [&](uint64_t i) {
		return order(finite(tick_factor(f.seconds(i), s.hz)), s.tick,
		    rising);
	};

	if (!preimage(0, f.last(), tick_near(!rising), tick_near(rising), tick,
		&tlo, &thi))
		return false;
	const double hlo = f.seconds(tlo), hhi = f.seconds(thi);
	auto run = [&](double h, uint64_t d) {
		return order(finite(run_factor(h, static_cast<uint16_t>(d))),
		    s.run, true);
	};
	auto gives_run = [&](uint64_t d) {
		uint64_t rlo, rhi;
		auto cmp = [&](uint64_t i) { return run(f.seconds(i), d); };
		auto near = [&](bool up) {
			return f.index(half_life_at(static_cast<double>(d),
			    log2_halfway(s.run, up)));
		};
		/* the ends first: most deltas give no such half-life */
		if (cmp(tlo) > 0 || cmp(thi) < 0 ||
		    !preimage(tlo, thi, near(false), near(true), cmp, &rlo,
			&rhi) ||
		    !f.text(s, rlo, rhi, static_cast<uint16_t>(d)))
			return false;
		*delta = static_cast<uint16_t>(d);
		return true;
	};
	/*
	 * From 1 up the run factor falls with delta: the deltas from d0 to d1
	 * are those that leave room for it at both ends; 0 is tried alone.
	 */
	d0 = first_past(1, MAX_DELTA,
	    integer_index(-log2_halfway(s.run, true) * hlo),
	    [&](uint64_t d) { return run(hlo, d) <= 0; });
	d1 = first_past(1, MAX_DELTA,
	    integer_index(-log2_halfway(s.run, false) * hhi),
	    [&](uint64_t d) { return run(hhi, d) < 0; }) - 1;
	int n = delta_candidates(k, hlo, hhi, deltas);
	for (int j = 0; j < n; j++)
		if ((deltas[j] == 0 || (deltas[j] >= d0 && deltas[j] <= d1)) &&
		    gives_run(deltas[j]))
			return true;
	/* then every other delta that can give the run factor there */
	if (d0 > d1 || !run_deltas(s.run, hlo, hhi, &first, &last))
		return false;
	for (uint64_t d = std::max<uint64_t>(first, d0);
	     d <= std::min<uint64_t>(last, d1); d++)
		if (std::find(deltas, deltas + n, d) == deltas + n &&
		    gives_run(d))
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

	if (!possible_factor(s.run, false) ||
	    !possible_factor(s.tick, s.hz < 0))
		return false;
	for (const Form *f = forms; f->seconds != nullptr; f++)
		if (search_form(k, s, *f, delta))
			return true;
	return false;
}

/*
 * The max-nice half-life M fixes the priority factor alone; for each M
 * tried, the normal-nice half-lives below it that give the bias.  Every M
 * of the run gives the same factor, so those are the ones below it of
 * those that give the bias with the longest M.
 */
bool
pri_decay_text(const KernelLimits *k, char *buf, std::size_t size)
{
	const double p = k->pri_decay_max;
	const uint64_t bias = k->pri_decay_bias;
	uint64_t mlo, mhi, nlo, nhi;
	auto m_near = [&](bool up) {
		return double_index(half_life_at(1.0, log2_halfway(p, up)));
	};
	auto bias_cmp = [&](uint64_t i) {
		return bias_order(at(i), at(mhi), bias);
	};
	/*
	 * The factor d of N rises by one double over many N, and the run of
	 * those that give the bias, or a greater one (after), starts halfway
	 * below the first d that does.  The bias (39d - 20p) / (p - d) is b
	 * at d = p (1 - 19 / (39 + b)), and 1 where the bound lets it start:
	 * the doubles near that are tried, each by the handler's own bias at
	 * the N whose factor it is.
	 */
	auto n_near = [&](bool after) {
		double b = std::max(static_cast<double>(bias) +
		    (after ? 1.0 : 0.0), 1.0);
		auto past = [&](uint64_t j) {
			int c = bias_cmp(double_index(half_life_at(1.0,
			    std::log2(at(j)))));
			return after ? c > 0 : c >= 0;
		};
		uint64_t j = first_past(1, std::max(index_of(p), uint64_t{ 1 }),
		    double_index(p - p * 19.0 / (39.0 + b)), past);
		return double_index(half_life_at(1.0,
		    log2_halfway(at(j), false)));
	};

	if (!preimage(1, LARGEST, m_near(false), m_near(true),
		[&](uint64_t i) { return order(pri_factor(at(i)), p, true); },
		&mlo, &mhi))
		return false;
	/* where the factor of N is p, the pair is refused: N lies below mlo */
	if (!preimage(1, mhi - 1, std::min(n_near(false), mlo),
		std::min(n_near(true), mlo), bias_cmp, &nlo, &nhi))
		return false;
	return fewest_digits_first(at(mlo), at(mhi), [&](double m) {
		uint64_t below = index_of(m) - 1;
		char mtext[32];

		if (nlo > below ||
		    !shortest_number(mtext, sizeof mtext, m, false))
			return false;
		auto gives = [&](double n) {
			char ntext[32];
			return shortest_number(ntext, sizeof ntext, n, false) &&
			    snprintf(buf, size, "%s:%s", ntext, mtext) > 0 &&
			    gives_pri(buf, p, bias);
		};
		return fewest_digits_first(at(nlo), at(std::min(nhi, below)),
		    gives);
	});
}
