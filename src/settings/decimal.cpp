/*
 * Decimal texts of doubles, the same to the byte as snprintf and strtod
 * give them in the C locale, at a fraction of their cost: a double of the
 * magnitudes the settings hold, from 2^-29 to below 10^19, is scaled by a
 * power of ten into a 128-bit integer and rounded there exactly, ties to
 * even as printf rounds them.  Any other goes through the C library.
 */
#include "decimal.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

/* A double product or quotient must be rounded once, as strtod rounds. */
static_assert(FLT_EVAL_METHOD == 0);

namespace {

__extension__ typedef unsigned __int128 Wide;

/* The scaled value has this many digits before its point. */
constexpr int DIGITS = 19;
/* 5^27 is the largest power of five below 2^64: the largest scale. */
constexpr int MAX_SCALE = 27;
/* 17 significant digits give every double back. */
constexpr int MAX_PREC = 16;
/* Integers up to 2^53 and powers of ten up to 10^22 are doubles. */
constexpr uint64_t EXACT_INTEGER = 1ull << 53;
constexpr int EXACT_POWER = 22;
constexpr uint64_t HIDDEN_BIT = 1ull << 52;
/* Room for a fixed text of the range: 19 digits, or "0." and 25 places. */
constexpr std::size_t TEXT_SIZE = 32;

struct Powers {
	uint64_t tens[DIGITS + 1];
	uint64_t fives[MAX_SCALE + 1];
	double exact_tens[EXACT_POWER + 1];
};

constexpr Powers
make_powers(void)
{
	Powers p{};

	p.tens[0] = p.fives[0] = 1;
	p.exact_tens[0] = 1.0;
	for (int i = 1; i <= DIGITS; i++)
		p.tens[i] = p.tens[i - 1] * 10;
	for (int i = 1; i <= MAX_SCALE; i++)
		p.fives[i] = p.fives[i - 1] * 5;
	for (int i = 1; i <= EXACT_POWER; i++)
		p.exact_tens[i] = p.exact_tens[i - 1] * 10.0;
	return p;
}

constexpr Powers POW = make_powers();

/*
 * A positive double v = mant x 2^exp2 as X = v x 10^scale, which lies from
 * 10^18 to below 10^19, its first digit standing for 10^exp10 of v: X x
 * 2^shift is the integer num, exactly.
 */
struct Scaled {
	uint64_t mant;
	int exp2, exp10, scale, shift;
	Wide num;
};

/* v as Scaled; false when it is out of the range of the arithmetic. */
bool
scale(double v, Scaled *x)
{
	auto bits = std::bit_cast<uint64_t>(v);
	int biased = static_cast<int>(bits >> 52);
	/* floor(log2(v) x log10(2)), which is exp10 or one below it */
	int e10 = (biased - 1023) * 78913 >> 18;

	if (!(v > 0.0) || !std::isfinite(v))
		return false;
	x->mant = (bits & (HIDDEN_BIT - 1)) | HIDDEN_BIT;
	x->exp2 = biased - 1075;
	for (int tries = 0; tries < 2; tries++, e10++) {
		int s = DIGITS - 1 - e10, t = x->exp2 + s;

		if (s < 0 || s > MAX_SCALE)
			return false;
		x->num = static_cast<Wide>(x->mant) * POW.fives[s];
		x->shift = std::max(-t, 0);
		x->num <<= std::max(t, 0);
		if (x->num < static_cast<Wide>(POW.tens[DIGITS]) << x->shift) {
			x->exp10 = e10;
			x->scale = s;
			return true;
		}
	}
	return false;
}

/*
 * X rounded to n significant digits, n from 1 to 19, half to even as
 * printf rounds: an integer of n digits, or 10^n where the rounding
 * carries into a new digit.
 */
uint64_t
round_digits(const Scaled &x, int n)
{
	uint64_t unit = POW.tens[DIGITS - n];
	auto whole = static_cast<uint64_t>(x.num >> x.shift);
	Wide frac = x.num - (static_cast<Wide>(whole) << x.shift);
	uint64_t d = whole / unit;
	/* twice what is cut off, against one unit */
	Wide cut = ((static_cast<Wide>(whole % unit) << x.shift) + frac) * 2;
	Wide one = static_cast<Wide>(unit) << x.shift;

	if (cut > one || (cut == one && d % 2 != 0))
		d++;
	return d;
}

/*
 * Whether strtod reads the decimal c x 10^-scale back as v: nearer v than
 * half the gap to the neighbour on its side, or halfway and v's
 * significand even.  Below a power of two the gap is half the one above.
 */
bool
reads_back(const Scaled &x, uint64_t c)
{
	Wide at = static_cast<Wide>(c) << x.shift;
	/* the gap above v in the units of num: 2^exp2 x 10^scale x 2^shift */
	Wide gap = static_cast<Wide>(POW.fives[x.scale])
	    << std::max(x.exp2 + x.scale, 0);
	bool even = x.mant % 2 == 0;

	if (at >= x.num) {
		Wide off = (at - x.num) * 2;
		return off < gap || (off == gap && even);
	}
	Wide off = (x.num - at) * 2;
	if (x.mant == HIDDEN_BIT)
		return off * 2 <= gap;
	return off < gap || (off == gap && even);
}

/* The n digits of d, leading zeros and all, into out; past them. */
char *
put_digits(char *out, uint64_t d, int n)
{
	for (int i = n - 1; i >= 0; i--) {
		out[i] = static_cast<char>('0' + d % 10);
		d /= 10;
	}
	return out + n;
}

/*
 * What "%.*e" writes with prec for the prec + 1 digits d, the first of
 * which stands for 10^e10, e10 of two digits.
 */
void
exp_text(char *out, uint64_t d, int prec, int e10)
{
	char digits[MAX_PREC + 1];
	int e = std::abs(e10);

	put_digits(digits, d, prec + 1);
	*out++ = digits[0];
	if (prec > 0) {
		*out++ = '.';
		out = std::copy(digits + 1, digits + prec + 1, out);
	}
	*out++ = 'e';
	*out++ = e10 < 0 ? '-' : '+';
	out = put_digits(out, static_cast<uint64_t>(e), 2);
	*out = '\0';
}

/* What "%.*f" writes with places for d x 10^-places, exactly that. */
void
fixed_text(char *out, uint64_t d, int places)
{
	char digits[DIGITS + 2];
	int n = 1;

	for (uint64_t rest = d / 10; rest != 0; rest /= 10)
		n++;
	put_digits(digits, d, n);
	if (n <= places) {
		*out++ = '0';
		*out++ = '.';
		out = std::fill_n(out, places - n, '0');
		out = std::copy(digits, digits + n, out);
	} else {
		out = std::copy(digits, digits + n - places, out);
		if (places > 0) {
			*out++ = '.';
			out = std::copy(digits + n - places, digits + n, out);
		}
	}
	*out = '\0';
}

/* text into buf as snprintf puts it there, cut to size: whether it fits. */
bool
put(char *buf, std::size_t size, const char *text)
{
	std::size_t n = strlen(text);

	if (size > 0) {
		std::size_t k = std::min(n, size - 1);
		memcpy(buf, text, k);
		buf[k] = '\0';
	}
	return n < size;
}

bool
library_reads_back(const char *text, double v)
{
	return same_bits(strtod(text, nullptr), v);
}

/* shortest_number through the C library: every count of digits in turn. */
bool
library_shortest(char *buf, std::size_t size, double v, bool fixed)
{
	char exp[32];
	int digits = 0, places, n;

	if (!std::isfinite(v))
		return snprintf(buf, size, "%g", v) < static_cast<int>(size);
	do
		snprintf(exp, sizeof exp, "%.*e", digits, v);
	while (!library_reads_back(exp, v) && ++digits < MAX_PREC + 1);
	/* as many significant digits, the first of them exp10 places up */
	places = std::max(0, digits - atoi(strchr(exp, 'e') + 1));
	n = snprintf(buf, size, "%.*f", places, v);
	if (!fixed && strlen(exp) < static_cast<std::size_t>(n))
		return snprintf(buf, size, "%s", exp) < static_cast<int>(size);
	return n < static_cast<int>(size);
}

} // namespace

bool
same_bits(double a, double b)
{
	return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

/*
 * The fewest significant digits that read back, the number in fixed
 * notation with as many, and in exponent notation where that is shorter
 * and allowed.
 */
bool
shortest_number(char *buf, std::size_t size, double v, bool fixed)
{
	char exp[TEXT_SIZE], fix[TEXT_SIZE];
	Scaled x;
	uint64_t d;
	int prec, e10;

	if (!scale(v, &x))
		return library_shortest(buf, size, v, fixed);
	/* the 17 digits at MAX_PREC always read back */
	for (prec = 0;; prec++) {
		d = round_digits(x, prec + 1);
		if (prec == MAX_PREC ||
		    reads_back(x, d * POW.tens[DIGITS - 1 - prec]))
			break;
	}
	e10 = x.exp10;
	if (d == POW.tens[prec + 1]) {
		d /= 10;
		e10++;
	}
	exp_text(exp, d, prec, e10);
	/*
	 * Places as many as the digits below the first reach, which rounds
	 * where the exponent form does; none, and v rounded to a whole number,
	 * where the digits end above the units.
	 */
	if (prec >= e10)
		fixed_text(fix, d, prec - e10);
	else
		fixed_text(fix, round_digits(x, x.exp10 + 1), 0);
	if (!fixed && strlen(exp) < strlen(fix))
		return put(buf, size, exp);
	return put(buf, size, fix);
}

double
rounded_to(double v, int prec)
{
	char text[TEXT_SIZE];
	Scaled x;

	if (scale(v, &x)) {
		uint64_t d = round_digits(x, prec + 1);
		/* the power of ten of d's last digit */
		int e = x.exp10 - prec;

		/* both exact, so that the one rounding is the nearest double */
		if (d <= EXACT_INTEGER && std::abs(e) <= EXACT_POWER) {
			auto digits = static_cast<double>(d);
			return e >= 0 ? digits * POW.exact_tens[e] :
			    digits / POW.exact_tens[-e];
		}
	}
	snprintf(text, sizeof text, "%.*e", prec, v);
	return strtod(text, nullptr);
}
