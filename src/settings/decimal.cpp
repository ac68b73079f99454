/*
 * Decimal texts of doubles, the same to the byte as snprintf and strtod
 * give them in the C locale, at a fraction of their cost: a double of the
 * magnitudes the settings hold, from 2^-29 to below 10^19, is scaled by a
 * power of ten into a 128-bit integer and rounded there exactly, ties to
 * even as printf rounds them.  One from 10^19 up is a whole number, whose
 * digits come from dividing it by 10^18 in turn; one below 2^-29 is
 * rounded from the 19 digits snprintf gives once.  For those two strtod
 * tells what reads back.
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
/* Digit counts tried in turn before bisection: most numbers have few. */
constexpr int FIRST_TRIED = 3;
/* Integers up to 2^53 and powers of ten up to 10^22 are doubles. */
constexpr uint64_t EXACT_INTEGER = 1ull << 53;
constexpr int EXACT_POWER = 22;
constexpr uint64_t HIDDEN_BIT = 1ull << 52;
/* Room for a fixed text of the range: 19 digits, or "0." and 25 places. */
constexpr std::size_t TEXT_SIZE = 32;
/* Whole numbers from 10^19 up, below 2^1024: 16 limbs of 64 bits. */
constexpr double LEAST_WHOLE = 1e19;
constexpr int LIMBS = 1024 / 64;
/* They are divided by 10^18 in turn for their digits. */
constexpr int CHUNK_DIGITS = 18;
constexpr uint64_t CHUNK = 1000000000000000000;
/* The largest double has 309 digits. */
constexpr int WHOLE_DIGITS = 309;
/* Ten ulps, more than pow and a division are off by together. */
constexpr double QUOTIENT_ERROR = 1e-15;
/* A quotient in doubles below 10^15 keeps its units and more. */
constexpr int MAX_EXACT_PREC = 14;
/* A fixed text below 2^-29 has up to 16 + 324 places after "0.". */
constexpr std::size_t FIXED_SIZE = 344;

/* The powers the arithmetic needs, and "00" to "99" for two digits at once. */
struct Powers {
	uint64_t tens[DIGITS + 1];
	uint64_t fives[MAX_SCALE + 1];
	double exact_tens[EXACT_POWER + 1];
	char pairs[200];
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
	for (int i = 0; i < 100; i++) {
		p.pairs[2 * i] = static_cast<char>('0' + i / 10);
		p.pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
	}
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

/* The double above v > 0. */
double
at_next(double v)
{
	return std::bit_cast<double>(std::bit_cast<uint64_t>(v) + 1);
}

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

/*
 * The fewest significant digits, prec + 1, at which v rounded reads back;
 * 17 always do.  More digits are never farther from v, so but below a
 * power of two, where the gap is half the one above, what reads back at
 * some count does at every greater one: the count is found by bisection
 * after the few that most numbers have.
 */
int
fewest_digits(const Scaled &x)
{
	auto fits = [&](int prec) {
		return reads_back(x, round_digits(x, prec + 1) *
		    POW.tens[DIGITS - 1 - prec]);
	};
	int lo = 0, hi = MAX_PREC;

	for (; lo < FIRST_TRIED; lo++)
		if (fits(lo))
			return lo;
	if (x.mant == HIDDEN_BIT) {
		while (lo < MAX_PREC && !fits(lo))
			lo++;
		return lo;
	}
	while (lo < hi) {
		int mid = lo + (hi - lo) / 2;
		if (fits(mid))
			hi = mid;
		else
			lo = mid + 1;
	}
	return lo;
}

/* The n digits of d, leading zeros and all, into out; past them. */
char *
put_digits(char *out, uint64_t d, int n)
{
	int i = n;

	for (; i >= 2; i -= 2, d /= 100)
		memcpy(out + i - 2, POW.pairs + 2 * (d % 100), 2);
	if (i == 1)
		out[0] = static_cast<char>('0' + d % 10);
	return out + n;
}

/*
 * What "%.*e" writes with prec for the prec + 1 digits, the first of which
 * stands for 10^e10.
 */
void
exp_text(char *out, const char *digits, int prec, int e10)
{
	int e = std::abs(e10);

	*out++ = digits[0];
	if (prec > 0) {
		*out++ = '.';
		out = std::copy(digits + 1, digits + prec + 1, out);
	}
	*out++ = 'e';
	*out++ = e10 < 0 ? '-' : '+';
	out = put_digits(out, static_cast<uint64_t>(e), e < 100 ? 2 : 3);
	*out = '\0';
}

/*
 * What "%.*e" writes with prec for a rounding to the prec + 1 digits *d,
 * the first of which stands for 10^e10, into out: where it carried into
 * a new digit, *d is 10^(prec + 1) and becomes 10^prec.  The exponent it
 * has.
 */
int
rounded_text(char *out, uint64_t *d, int prec, int e10)
{
	char digits[MAX_PREC + 1];

	if (*d == POW.tens[prec + 1]) {
		*d /= 10;
		e10++;
	}
	put_digits(digits, *d, prec + 1);
	exp_text(out, digits, prec, e10);
	return e10;
}

/* The digits of an exponent text before its 'e', as one integer. */
uint64_t
digits_of(const char *text)
{
	uint64_t d = 0;

	for (; *text != 'e'; text++)
		if (*text != '.')
			d = d * 10 + static_cast<uint64_t>(*text - '0');
	return d;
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

/*
 * CHUNK shifted up to its top bit, and (2^128 - 1) / that - 2^64, the
 * reciprocal a division by it multiplies by.
 */
constexpr int CHUNK_SHIFT = std::countl_zero(CHUNK);
constexpr uint64_t CHUNK_TOP = CHUNK << CHUNK_SHIFT;
constexpr auto CHUNK_INVERSE = static_cast<uint64_t>(~static_cast<Wide>(0) /
    CHUNK_TOP);

/*
 * (high x 2^64 + low) / CHUNK for a high below CHUNK, its rest in *rest:
 * both shifted so that the divisor has its top bit, the quotient is the
 * high word of a product by the reciprocal, at most two below the true
 * one, which the rest then corrects.
 */
uint64_t
divide_chunk(uint64_t high, uint64_t low, uint64_t *rest)
{
	uint64_t u1 = high << CHUNK_SHIFT | low >> (64 - CHUNK_SHIFT);
	uint64_t u0 = low << CHUNK_SHIFT;
	Wide q = static_cast<Wide>(CHUNK_INVERSE) * u1 +
	    (static_cast<Wide>(u1) << 64 | u0);
	auto q1 = static_cast<uint64_t>(q >> 64) + 1;
	uint64_t r = u0 - q1 * CHUNK_TOP;

	if (r > static_cast<uint64_t>(q)) {
		q1--;
		r += CHUNK_TOP;
	}
	if (r >= CHUNK_TOP) {
		q1++;
		r -= CHUNK_TOP;
	}
	*rest = r >> CHUNK_SHIFT;
	return q1;
}

/*
 * The digits of v, a whole number from LEAST_WHOLE up, into out (room for
 * WHOLE_DIGITS + 1); their count.
 */
int
whole_digits(double v, char *out)
{
	auto bits = std::bit_cast<uint64_t>(v);
	int exp2 = static_cast<int>(bits >> 52) - 1075, n;
	Wide m = static_cast<Wide>((bits & (HIDDEN_BIT - 1)) | HIDDEN_BIT)
	    << exp2 % 64;
	uint64_t limb[LIMBS + 1] = {}, chunk[WHOLE_DIGITS / CHUNK_DIGITS + 1];
	int chunks = 0, top = 1;
	char *p = out;

	for (n = exp2 / 64; m != 0; n++, m >>= 64)
		limb[n] = static_cast<uint64_t>(m);
	/* the chunks of digits from the lowest, each the rest of a division */
	while (n > 0) {
		uint64_t rest = 0;

		for (int i = n - 1; i >= 0; i--)
			limb[i] = divide_chunk(rest, limb[i], &rest);
		while (n > 0 && limb[n - 1] == 0)
			n--;
		chunk[chunks++] = rest;
	}
	/* the highest without leading zeros */
	for (uint64_t d = chunk[chunks - 1] / 10; d != 0; d /= 10)
		top++;
	p = put_digits(p, chunk[--chunks], top);
	while (chunks > 0)
		p = put_digits(p, chunk[--chunks], CHUNK_DIGITS);
	*p = '\0';
	return static_cast<int>(p - out);
}

/*
 * The first n of the count digits of a whole number, rounded there half
 * to even as printf rounds, into out; 1 when that carries into a new first
 * digit, which makes the exponent one more, else 0.
 */
int
round_string(const char *digits, int count, int n, char *out)
{
	const char *cut = digits + n;
	bool up = false;

	memcpy(out, digits, static_cast<std::size_t>(n));
	out[n] = '\0';
	if (n < count && *cut != '5')
		up = *cut > '5';
	else if (n < count)
		up = cut[1 + strspn(cut + 1, "0")] != '\0' ||
		    (out[n - 1] - '0') % 2 != 0;
	if (!up)
		return 0;
	for (int i = n - 1; i >= 0; i--) {
		if (out[i] != '9') {
			out[i]++;
			return 0;
		}
		out[i] = '0';
	}
	out[0] = '1';
	return 1;
}

/* Whether v lies past the range of Scaled, where every double is whole. */
bool
is_whole(double v)
{
	return v >= LEAST_WHOLE && v <= DBL_MAX;
}

/* v, a whole number, rounded to prec + 1 digits, as "%.*e" writes it. */
void
whole_exp_text(char *out, const char *digits, int count, int prec)
{
	char rounded[MAX_PREC + 2];
	int carry = round_string(digits, count, prec + 1, rounded);

	exp_text(out, rounded, prec, count - 1 + carry);
}

/*
 * What "%.*e" writes with prec for v, a whole number, into out, from the
 * quotient of v by a power of ten in doubles: pow and the division are
 * each within an ulp, so the quotient rounds as v does unless it lies
 * within QUOTIENT_ERROR of halfway or of an end of its decade.  False
 * there, and for more digits than a double holds whole.
 */
bool
whole_rounded(double v, int prec, char *out)
{
	auto bits = std::bit_cast<uint64_t>(v);
	/* floor(log2(v) x log10(2)), which is exp10 or one below it */
	int e10 = (static_cast<int>(bits >> 52) - 1023) * 78913 >> 18;
	auto low = static_cast<double>(POW.tens[prec]);
	double q = v / std::pow(10.0, e10 - prec), whole, cut, near;
	uint64_t d;

	if (prec > MAX_EXACT_PREC)
		return false;
	if (q >= 10.0 * low)
		q = v / std::pow(10.0, ++e10 - prec);
	near = q * QUOTIENT_ERROR;
	whole = std::floor(q);
	cut = q - whole;
	if (q < low + near || q > 10.0 * low - near ||
	    std::fabs(cut - 0.5) <= near)
		return false;
	d = static_cast<uint64_t>(whole) + (cut > 0.5);
	rounded_text(out, &d, prec, e10);
	return true;
}

bool
library_reads_back(const char *text, double v)
{
	return same_bits(strtod(text, nullptr), v);
}


/*
 * The two forms of the shortest number of v above 0, in exponent and in
 * fixed notation, for a whole number from LEAST_WHOLE up; false for any
 * other.  exp has room for TEXT_SIZE bytes, fix for WHOLE_DIGITS + 1.
 */
bool
whole_texts(double v, char *exp, char *fix)
{
	int count, prec;

	if (!is_whole(v))
		return false;
	count = whole_digits(v, fix);
	for (prec = 0;; prec++) {
		whole_exp_text(exp, fix, count, prec);
		if (prec == MAX_PREC || library_reads_back(exp, v))
			return true;
	}
}

/*
 * The same for v from 0 to 1, exclusive, from its 19 digits: they round
 * as v does wherever they are not halfway themselves (where snprintf
 * rounds v), and strtod tells what reads back where their distance from
 * v leaves it open.  fix has room for FIXED_SIZE bytes.
 */
bool
printed_texts(double v, char *exp, char *fix)
{
	char printed[TEXT_SIZE];
	uint64_t all, d = 0;
	int prec, e10 = 0;
	double half;

	if (!(v > 0.0 && v < 1.0))
		return false;
	snprintf(printed, sizeof printed, "%.*e", DIGITS - 1, v);
	all = digits_of(printed);
	/* half the gap above v, the wider, in units of the last digit */
	half = (at_next(v) - v) / v / 2 * static_cast<double>(all);
	for (prec = 0;; prec++) {
		uint64_t unit = POW.tens[DIGITS - 1 - prec], cut = all % unit;

		d = all / unit + (2 * cut > unit);
		if (2 * cut == unit) {
			snprintf(exp, TEXT_SIZE, "%.*e", prec, v);
			d = digits_of(exp);
			e10 = atoi(strchr(exp, 'e') + 1);
		} else {
			uint64_t off = std::max(d * unit, all) -
			    std::min(d * unit, all);
			e10 = rounded_text(exp, &d, prec,
			    atoi(strchr(printed, 'e') + 1));
			/* v is within half a unit of its 19 digits */
			if (prec < MAX_PREC &&
			    static_cast<double>(off) > half * 1.01 + 1.0)
				continue;
		}
		if (prec == MAX_PREC || library_reads_back(exp, v))
			break;
	}
	fixed_text(fix, d, prec - e10);
	return true;
}

/* The same for v in the range of Scaled. */
bool
scaled_texts(double v, char *exp, char *fix)
{
	Scaled x;
	uint64_t d;
	int prec, e10;

	if (!scale(v, &x))
		return false;
	prec = fewest_digits(x);
	d = round_digits(x, prec + 1);
	e10 = rounded_text(exp, &d, prec, x.exp10);
	/*
	 * Places as many as the digits below the first reach, which rounds
	 * where the exponent form does; none, and v rounded to a whole number,
	 * where the digits end above the units.
	 */
	if (prec >= e10)
		fixed_text(fix, d, prec - e10);
	else
		fixed_text(fix, round_digits(x, x.exp10 + 1), 0);
	return true;
}

} // namespace

bool
same_bits(double a, double b)
{
	return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

bool
library_shortest(char *buf, std::size_t size, double v, bool fixed)
{
	char exp[TEXT_SIZE];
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

/*
 * The fewest significant digits that read back, the number in fixed
 * notation with as many, and in exponent notation where that is shorter
 * and allowed.  Those of -v are those of v after a minus sign, as printf
 * rounds half to even either way.
 */
bool
shortest_number(char *buf, std::size_t size, double v, bool fixed)
{
	char exp[TEXT_SIZE + 1] = "-", fix[FIXED_SIZE + 1] = "-";
	const std::size_t sign = std::signbit(v) ? 0 : 1;
	const double a = std::fabs(v);

	if (!whole_texts(a, exp + 1, fix + 1) &&
	    !scaled_texts(a, exp + 1, fix + 1) &&
	    !printed_texts(a, exp + 1, fix + 1))
		return library_shortest(buf, size, v, fixed);
	if (!fixed && strlen(exp + sign) < strlen(fix + sign))
		return put(buf, size, exp + sign);
	return put(buf, size, fix + sign);
}

double
rounded_to(double v, int prec)
{
	char text[TEXT_SIZE];
	Scaled x;

	if (is_whole(v) && whole_rounded(v, prec, text))
		return strtod(text, nullptr);
	if (scale(v, &x)) {
		uint64_t d = round_digits(x, prec + 1);
		/* the power of ten of d's last digit */
		int e = x.exp10 - prec;

		/* both exact, so that the one rounding is the nearest double */
		if (d <= EXACT_INTEGER && std::abs(e) <= EXACT_POWER) {
			auto exact = static_cast<double>(d);
			return e >= 0 ? exact * POW.exact_tens[e] :
			    exact / POW.exact_tens[-e];
		}
	}
	snprintf(text, sizeof text, "%.*e", prec, v);
	return strtod(text, nullptr);
}
