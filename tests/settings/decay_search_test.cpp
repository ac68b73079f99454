/*
 * The texts show -s writes for the decay factors, and its shortest
 * numbers, against the first search kept in bisection_search.cpp: the same
 * verdict, text and delta for factors made by the handlers under one delta
 * and hz and read under others, for factors only limsim poke makes, and
 * for the ends of every range.
 */
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>

#include "bisection_search.h"
#include "decay.h"
#include "decimal.h"
#include "sim.h"

using tulmtest::rounds;
using tulmtest::test_seed;

namespace {

/* Room for a value in hours with hundreds of digits, as the writer has. */
constexpr std::size_t VALUE_SIZE = 400;

/* The double of the bits i, for doubles at random and their neighbours. */
double
at(uint64_t i)
{
	return std::bit_cast<double>(i);
}

/* A double as a text that tells every bit. */
std::string
bits(double v)
{
	char buf[64];

	snprintf(buf, sizeof buf, "%a", v);
	return buf;
}

std::string
usage_state(const KernelLimits &k)
{
	return "usage_decay " + bits(k.usage_decay) + " usage_decay_tick " +
	    bits(k.usage_decay_tick) + " hz " + std::to_string(k.hz) +
	    " delta " + std::to_string(k.delta);
}

std::string
pri_state(const KernelLimits &k)
{
	return "pri_decay_max " + bits(k.pri_decay_max) + " pri_decay_bias " +
	    std::to_string(k.pri_decay_bias);
}

/* How many states had a text, and how many with another delta. */
struct Reached {
	int found, other_delta;
};

void
expect_same_usage(const KernelLimits &k, Reached *reached = nullptr)
{
	char want[VALUE_SIZE] = "", got[VALUE_SIZE] = "";
	uint16_t want_delta = 0, got_delta = 0;
	bool found = bisection::usage_decay_text(&k, want, sizeof want,
	    &want_delta);

	ASSERT_EQ(usage_decay_text(&k, got, sizeof got, &got_delta), found)
	    << usage_state(k) << ": " << want;
	if (found) {
		EXPECT_STREQ(got, want) << usage_state(k);
		EXPECT_EQ(got_delta, want_delta) << usage_state(k);
	}
	if (reached != nullptr && found) {
		reached->found++;
		reached->other_delta += want_delta != k.delta;
	}
}

void
expect_same_pri(const KernelLimits &k, Reached *reached = nullptr)
{
	char want[VALUE_SIZE] = "", got[VALUE_SIZE] = "";
	bool found = bisection::pri_decay_text(&k, want, sizeof want);

	ASSERT_EQ(pri_decay_text(&k, got, sizeof got), found)
	    << pri_state(k) << ": " << want;
	if (found) {
		EXPECT_STREQ(got, want) << pri_state(k);
	}
	if (reached != nullptr)
		reached->found += found;
}

/* The parts of the structure the two searches read, the rest zero. */
KernelLimits
usage(double run, double tick, int16_t hz, uint16_t delta)
{
	KernelLimits k{};

	k.usage_decay = run;
	k.usage_decay_tick = tick;
	k.hz = hz;
	k.delta = delta;
	return k;
}

KernelLimits
pri(double p, uint64_t bias)
{
	KernelLimits k{};

	k.pri_decay_max = p;
	k.pri_decay_bias = bias;
	return k;
}

/* The usage factors of h seconds as the handler makes them, or NaN. */
KernelLimits
made(double h, uint16_t delta, int16_t hz)
{
	double run = NAN, tick = NAN;

	usage_factors(h, delta, hz, &run, &tick);
	return usage(run, tick, hz, delta);
}

/* The priority factor and bias of a pair as the handler makes them. */
KernelLimits
made_pri(double n, double m)
{
	PriDecay pd;

	if (pri_factors(n, m, &pd) != PRI_OK)
		return pri(NAN, 0);
	return pri(pd.p, pd.bias);
}

/* Random states of both kinds, of the magnitudes users and pokes give. */
struct States {
	std::mt19937_64 rng;

	explicit States(uint64_t seed) : rng(seed) {}

	uint64_t below(uint64_t n) { return rng() % n; }

	/* 10 to a power from lo to hi */
	double magnitude(double lo, double hi)
	{
		std::uniform_real_distribution<double> e(lo, hi);
		return std::pow(10.0, e(rng));
	}

	/* v with 1 to 17 significant digits, as a user types it */
	double typed(double v)
	{
		char buf[64];
		int digits = static_cast<int>(1 + below(17));
		snprintf(buf, sizeof buf, "%.*g", digits, v);
		return strtod(buf, nullptr);
	}

	int16_t hz()
	{
		static const int16_t hzs[] = { 100, 100, 250, 60, 50, 1000, 1,
			32767, -100, 0 };
		return hzs[below(std::size(hzs))];
	}

	uint16_t delta()
	{
		switch (below(4)) {
		case 0:
			return static_cast<uint16_t>(below(32768));
		case 1:
			return below(2) ? 0 : MAX_DELTA;
		default:
			return static_cast<uint16_t>(1 + below(12));
		}
	}

	/* a half-life in seconds as either form of usagedecay gives it */
	double half_life()
	{
		if (below(3) == 0)
			return static_cast<double>(below(2147483648ull));
		return hours_to_seconds(typed(magnitude(-8, 9)));
	}

	/* a factor as limsim poke may store it */
	double factor()
	{
		static const double ends[] = { 0.0, 1.0, 0.5, 2.0, 5e-324,
			0.9999999999999999, 1.0000000000000002, INFINITY, NAN,
			-0.5 };
		switch (below(6)) {
		case 0:
			return ends[below(std::size(ends))];
		case 1:
			return at(below(std::bit_cast<uint64_t>(1.0)));
		case 2:
			return typed(1.0 - magnitude(-16, 0));
		default:
			return 1.0 - magnitude(-16, 0);
		}
	}

	KernelLimits usage_state()
	{
		int16_t hz_now = hz();
		uint16_t delta_now = delta();
		/* made under the delta and hz of then, read under today's */
		uint16_t delta_then = below(2) ? delta_now : delta();
		KernelLimits k = made(half_life(), delta_then,
		    below(3) ? hz_now : hz());

		k.hz = hz_now;
		k.delta = delta_now;
		switch (below(6)) {
		case 0:
			k.usage_decay = factor();
			break;
		case 1:
			k.usage_decay_tick = factor();
			break;
		case 2:
			k.usage_decay = factor();
			k.usage_decay_tick = factor();
			break;
		default:
			break;
		}
		return k;
	}

	uint64_t bias()
	{
		switch (below(4)) {
		case 0:
			return below(2) ? 0 : UINT64_MAX - below(2);
		case 1:
			return rng() >> below(64);
		default:
			return below(2000);
		}
	}

	KernelLimits pri_state()
	{
		double n = typed(magnitude(-2, 7));
		double m = typed(n * (1 + magnitude(-10, 4)));
		KernelLimits k = made_pri(n, m);

		switch (below(5)) {
		case 0:
			k.pri_decay_bias = bias();
			break;
		case 1:
			k.pri_decay_max = factor();
			break;
		case 2:
			k = pri(factor(), bias());
			break;
		default:
			break;
		}
		return k;
	}
};

/*
 * States drawn from the seed of the run, each compared by check, which
 * counts in reached what it reached; false after a fatal failure.
 */
template <typename Check>
bool
compare_drawn(Check check, Reached *reached, int n)
{
	const uint64_t seed = test_seed();
	States gen(seed);

	SCOPED_TRACE("seed " + std::to_string(seed) +
	    " (TULM_TEST_SEED repeats it)");
	for (int i = 0; i < n; i++) {
		check(gen, reached);
		if (testing::Test::HasFatalFailure())
			return false;
	}
	return true;
}

TEST(DecaySearch, UsageTextsAsTheFirstSearchFoundThem)
{
	Reached reached = { 0, 0 };
	const int n = rounds(20000, 300);

	ASSERT_TRUE(compare_drawn([](States &gen, Reached *r) {
		expect_same_usage(gen.usage_state(), r);
	}, &reached, n));
	/* the generator reaches states with texts, some under another delta */
	EXPECT_GT(reached.found, n / 4);
	EXPECT_GT(reached.other_delta, n / 10);
}

TEST(DecaySearch, PriorityTextsAsTheFirstSearchFoundThem)
{
	Reached reached = { 0, 0 };
	const int n = rounds(20000, 300);

	ASSERT_TRUE(compare_drawn([](States &gen, Reached *r) {
		expect_same_pri(gen.pri_state(), r);
	}, &reached, n));
	EXPECT_GT(reached.found, n / 3);
}

/*
 * The ends: no decay and full decay, a clock of 0 or running backwards,
 * factors made under another delta or hz, which no delta or only another
 * gives, factors no half-life gives, and those that are no factor.
 */
TEST(DecaySearch, UsageTextsAtTheEnds)
{
	const KernelLimits cases[] = {
		made(36000, 4, 100),
		made(36000, 8, 100),		/* delta=8 in the text */
		made(36000, 4, 60),		/* no delta gives it at 100 */
		made(36000, 4, 50),
		made(90, 9, 100),
		made(0, 4, 100),
		made(0, 0, 100),
		made(0, MAX_DELTA, 100),
		made(1, MAX_DELTA, 32767),
		made(2147483647, 1, 32767),
		made(hours_to_seconds(1e20), 4, 100),	/* both factors 1 */
		made(hours_to_seconds(1e-8), 4, 100),
		made(36000, 4, -100),
		made(36000, 4, 0),
		made(36000, 0, 100),
		made(hours_to_seconds(123456789.123), 4, 100),
		usage(1.0, 1.0, 100, 0),
		usage(0.0, 0.0, 0, 4),
		/*
		 * At hz 0 every half-life gives the tick factor: no delta near
		 * the estimate is tried, 16040 and the ends give no half-life
		 * the run factor, and 1 is the first of those from 0 up.
		 */
		usage(0x1.6f01a5b8ce97ep-63, 0.0, 0, 16040),
		usage(0.9, 0.999, 100, 4),
		usage(0.99961, made(36000, 4, 100).usage_decay_tick, 100, 4),
		usage(0.5, made(36000, 4, 100).usage_decay_tick, 100, 4),
		usage(5e-324, 5e-324, 100, 4),
		usage(NAN, 0.5, 100, 4),
		usage(0.5, INFINITY, -100, 4),
		/* only deltas from 32250 give a factor of 0 at 30s */
		usage(-0.0, made(30, 4, 100).usage_decay_tick, 100, 4),
		usage(2.0, 2.0, -100, 4),
	};

	for (const KernelLimits &k : cases)
		expect_same_usage(k);
}

/*
 * Where the delta in force gives the factors, the text is read with it, so
 * that show -s writes no delta around the value; most of these are given
 * by many deltas, the nearest estimate among them.
 */
TEST(DecaySearch, TheDeltaInForceIsKeptWhereItGivesTheFactors)
{
	const KernelLimits cases[] = {
		made(36000, 4, 100),
		made(90, 9, 100),
		made(hours_to_seconds(1e20), 4, 100),	/* both factors 1 */
		made(hours_to_seconds(1e20), MAX_DELTA, 100),
		made(hours_to_seconds(1e-8), 4, 100),	/* run factor 0 */
		made(2147483647, 1, 32767),
	};

	for (const KernelLimits &k : cases) {
		char text[VALUE_SIZE];
		uint16_t delta = 0;

		ASSERT_TRUE(usage_decay_text(&k, text, sizeof text, &delta))
		    << usage_state(k);
		EXPECT_EQ(delta, k.delta) << usage_state(k) << ": " << text;
	}
}

TEST(DecaySearch, PriorityTextsAtTheEnds)
{
	const KernelLimits cases[] = {
		made_pri(10, 100),
		made_pri(1, 14),
		made_pri(2.5, 1000),
		made_pri(1.234567, 98.7654321),
		made_pri(1e-3, 1.5e-3),
		made_pri(1e7, 1e7 * (1 + 1e-9)),
		pri(made_pri(10, 100).pri_decay_max, 12345),
		pri(made_pri(10, 100).pri_decay_max, 0),
		pri(made_pri(10, 100).pri_decay_max, 1ull << 63),
		pri(made_pri(10, 100).pri_decay_max, UINT64_MAX),
		pri(0.7, 275),
		pri(0.99, 1),
		pri(0.9999999999999999, 12345),
		pri(1.0, 275),
		pri(0.0, 275),
		pri(5e-324, 0),
		pri(NAN, 275),
		pri(-0.5, 275),
	};

	for (const KernelLimits &k : cases)
		expect_same_pri(k);
}

/* Doubles at the ends of the ranges of magnitude and of digits. */
std::vector<double>
ends(void)
{
	std::vector<double> v = { 0.0, -0.0, INFINITY, -INFINITY, NAN,
		DBL_MAX, DBL_MIN, 5e-324, -5e-324, 0.1, 0.2, 0.3,
		0.30000000000000004, 2.5, 0.125, 1.5e10, 9.5, 99.5, 0.5,
		1.0 / 3, 2.0 / 3, 123456789012345678.0, 1e23, 5e-324 * 3,
		/* 19 digits halfway at 17, ...7457|50, of a value below that */
		0x1.74b686a618073p-840, 3.55e-16, 3.15e-21,
		/* halfway at one digit, and whole numbers */
		1.5e21, 2.5e20, 9.5e21,
		/* above halfway, but not by the quotient in doubles */
		0x1.ae22487c1042bp+85 };

	for (int e = -12; e <= 22; e++) {
		double ten = std::pow(10.0, e);
		v.insert(v.end(), { ten, std::nextafter(ten, 0.0),
		    std::nextafter(ten, INFINITY), -ten });
	}
	for (int e = -40; e <= 70; e++) {
		double two = std::ldexp(1.0, e);
		v.insert(v.end(), { two, std::nextafter(two, 0.0),
		    std::nextafter(two, INFINITY), 3 * two });
	}
	return v;
}

/*
 * Doubles at random: any bits, any magnitude near the settings', the
 * numbers of few digits a user types and their neighbours, and the
 * binary fractions that lie halfway between two numbers of few digits.
 */
double
random_double(States &gen)
{
	switch (gen.below(5)) {
	case 0:
		return at(gen.rng());
	case 1:
		return gen.magnitude(-11, 21);
	case 2:
		return gen.typed(gen.magnitude(-11, 21));
	case 3:
		return at(std::bit_cast<uint64_t>(gen.typed(gen.magnitude(-11,
		    21))) - 2 +
		    gen.below(5));
	default:
		return std::ldexp(static_cast<double>(gen.below(1u << 20)),
		    -static_cast<int>(gen.below(30)));
	}
}

/*
 * v's shortest number as the first search wrote it, and v rounded to each
 * count of digits as strtod reads what snprintf writes.
 */
void
expect_as_the_library(double v)
{
	for (bool fixed : { false, true })
		for (std::size_t size : { VALUE_SIZE, std::size_t{ 6 } }) {
			char want[VALUE_SIZE], got[VALUE_SIZE];
			bool fits = library_shortest(want, size, v,
			    fixed);
			ASSERT_EQ(shortest_number(got, size, v, fixed), fits)
			    << bits(v) << (fixed ? " fixed" : "") << " size "
			    << size;
			EXPECT_STREQ(got, want) << bits(v) << (fixed ?
			    " fixed" : "") << " size " << size;
		}
	for (int prec = 0; prec <= 16; prec++) {
		char text[64];
		snprintf(text, sizeof text, "%.*e", prec, v);
		double want = strtod(text, nullptr);
		ASSERT_EQ(bits(rounded_to(v, prec)), bits(want))
		    << bits(v) << " to " << prec + 1 << " digits";
	}
}

TEST(DecaySearch, NumbersAsTheLibraryWritesAndReadsThem)
{
	for (double v : ends())
		expect_as_the_library(v);
	compare_drawn([](States &gen, Reached *) {
		expect_as_the_library(random_double(gen));
	}, nullptr, rounds(20000, 500));
}

} // namespace
