/*
 * Numbers with units: a number with size, byte, time or machine-unit
 * suffixes scaled to an attribute's stored unit, and stored in the width
 * its type word selects, with overflow checks against that width.
 */
#include "scanvals.h"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <iterator>

#include "lim_internal.h"
#include "liblim.h"
#include "scanvals_int.h"

namespace scanvals {

/* The machine-units word: the number is the stored value itself. */
constinit const char *mach_units = N_("u");

/* The type word's unit key, and the item kind of the floating usage. */
constexpr uint32_t UNIT_KEY_MASK = 0x0fff;
constexpr uint32_t ITEM_KIND_MASK = 0xff;
constexpr uint32_t FLOAT_ITEM = 16;

/* 2^64: no unsigned 64-bit value reaches it. */
constexpr double TWO_TO_64 = 18446744073709551616.0;

/* What may follow the number, by the class that Units() gives. */
struct UnitClass {
	bool size;    /* a multiplier letter, then B */
	bool accrued; /* a decimal point, and the accrual quantum as factor */
	bool time;    /* a time unit */
	int adjust;   /* power of two from bytes to the stored unit */
};

static constexpr UnitClass unit_classes[] = {
/*	  size   accrued time   adjust */
	{ false, false,  false, 0 },	/* any other */
	{ false, false,  true,  0 },	/* 1 time */
	{ true,  false,  false, -9 },	/* 2 512-byte units */
	{ true,  true,   true,  -9 },	/* 3 512-byte units over time */
	{ true,  false,  false, -10 },	/* 4 1024-byte units */
	{ true,  true,   true,  -10 },	/* 5 1024-byte units over time */
};

/* Multiplier letters, lower case: each a power of two. */
static constexpr struct {
	char letter;
	int shift;
} multipliers[] = {
	{ 'b', 0 }, { 'k', 10 }, { 'm', 20 }, { 'g', 30 },
	{ 't', 40 }, { 'p', 50 }, { 'e', 60 },
};

static void
store_huge(ScanValue *r, uint64_t v)
{
	r->value.huge_val = v;
}

static void
store_long(ScanValue *r, uint64_t v)
{
	r->value.long_val = static_cast<uint32_t>(v);
}

static void
store_short(ScanValue *r, uint64_t v)
{
	r->value.short_val = static_cast<uint16_t>(v);
}

/* The result's width: the first row whose field is set in the type word. */
struct Width {
	uint32_t mask;
	uint64_t max;
	const char *overflow;
	void (*store)(ScanValue *, uint64_t);
};

static constexpr Width widths[] = {
/*	  mask        max         overflow                    store */
	{ 0x0f000000, UINT64_MAX, N_("overflow (type huge)"),  store_huge },
	{ 0x00f00000, UINT32_MAX, N_("overflow (type long)"),  store_long },
	{ 0x000f0000, UINT16_MAX, N_("overflow (type short)"), store_short },
};

/* The widths' overflow messages, translated on the first scan. */
static const char *overflow_text[std::size(widths)];

/* The number as read, before its suffixes are known. */
struct Number {
	bool floating;
	bool negative; /* an integer below 0 */
	bool too_big;  /* an integer beyond 64 bits */
	uint64_t integer;
	double real;
};

static const char *
decimal_point(void)
{
	const char *dp = localeconv()->decimal_point;

	return dp != nullptr && *dp != '\0' ? dp : ".";
}

/* A quantum of 0 would make every accrued value 0: it counts as 1. */
static uint64_t
accrue_factor(void)
{
	return limAccrueQuant != 0 ? limAccrueQuant : 1;
}

static bool
holds_decimal_point(const wchar_t *w)
{
	wchar_t *dp = new_wcs(decimal_point());
	bool found = wcsstr(w, dp != nullptr ? dp : L".") != nullptr;

	free(dp);
	return found;
}

/*
 * Reads the number at the start of w: floating when the locale's decimal
 * point occurs anywhere in the text, else an unsigned integer in base 0
 * (0x hexadecimal, 0 octal).  Without digits the number is 0 and the whole
 * text is left.  Returns what follows the number.
 */
static const wchar_t *
read_number(const wchar_t *w, Number *num)
{
	const wchar_t *p = w;
	wchar_t *end;

	while (iswspace(static_cast<wint_t>(*p)))
		p++;
	*num = Number{};
	errno = 0;
	if (holds_decimal_point(w)) {
		num->floating = true;
		num->real = wcstod(w, &end);
		return end;
	}
	num->integer = wcstoull(w, &end, 0);
	num->too_big = errno == ERANGE;
	/* wcstoull negates silently; "-0" is still 0 */
	num->negative = *p == L'-' && (num->integer != 0 || num->too_big);
	return end;
}

/*
 * Steps over the suffixes that the type's unit class admits, in their
 * order, and sets the power of two and the factor they give.  -1 when
 * anything is left after them.
 */
static int
scan_suffixes(const char *p, uint32_t type, int *power, uint64_t *factor)
{
	const char *mu = D_(sv_domain(), mach_units);
	const char *dp = decimal_point();
	int key = Units(static_cast<int>(type & UNIT_KEY_MASK)), shift, secs;
	const UnitClass *uc = &unit_classes[0];

	*power = 0;
	*factor = 1;
	while (isspace(static_cast<unsigned char>(*p)))
		p++;
	if (*mu != '\0' && strncmp(p, mu, strlen(mu)) == 0)
		return p[strlen(mu)] == '\0' ? 0 : -1;
	if (key > 0 && static_cast<size_t>(key) < std::size(unit_classes))
		uc = &unit_classes[key];
	if (uc->size) {
		if (multiplier_shift(p, &shift) != 0) {
			*power = shift;
			p++;
		}
		if (*p == 'B' || *p == 'b')
			p++;
	}
	if (uc->accrued) {
		if (strncmp(p, dp, strlen(dp)) == 0)
			p += strlen(dp);
		*factor = accrue_factor();
	}
	if (uc->time && *p != '\0') {
		int n = time_scale(p, &secs);

		if (n != 0) {
			*factor *= static_cast<uint64_t>(secs);
			p += n;
		}
	}
	*power += uc->adjust;
	return *p == '\0' ? 0 : -1;
}

/* Integer scaling; -1 when the result passes the largest 64-bit value. */
static int
scale_integer(uint64_t *v, int power, uint64_t factor)
{
	if (power > 0) {
		if (*v > QUON_MAXUHUGE >> power)
			return -1;
		*v <<= power;
	} else if (power < 0) {
		/* a part of a stored unit still takes a whole one */
		bool part = (*v & ((uint64_t{ 1 } << -power) - 1)) != 0;

		*v = (*v >> -power) + (part ? 1 : 0);
	}
	if (factor != 1) {
		if (*v > QUON_MAXUHUGE / factor)
			return -1;
		*v *= factor;
	}
	return 0;
}

static int
overflow(const Width *w)
{
	QuonError(0, "%s", overflow_text[w - widths]);
	return -1;
}

/*
 * Scales the number and stores it in the width the type word selects (in
 * none at all when it has no size field).  A value outside that width gets
 * the width's overflow message, the huge one when there is no size field:
 * a negative number, a NaN and a floating value of 2^64 or more included,
 * whose conversion would be undefined.  An integer that passes 64 bits on
 * its way there overflows the scaling, which is huge.
 */
static int
scale_and_store(Number *num, int power, uint64_t factor, ScanValue *result)
{
	const Width *w = nullptr, *range;

	for (const Width &row : widths)
		if ((result->type & row.mask) != 0) {
			w = &row;
			break;
		}
	range = w != nullptr ? w : &widths[0];
	if (num->negative)
		return overflow(range);
	if (!num->floating) {
		if (num->too_big ||
		    scale_integer(&num->integer, power, factor) != 0)
			return overflow(&widths[0]);
		if (num->integer > range->max)
			return overflow(range);
	} else {
		double v = num->real * pow(2.0, power) *
		    static_cast<double>(factor);

		/* a NaN fails every comparison */
		if (!(v >= 0.0 && v < TWO_TO_64 &&
		    v <= static_cast<double>(range->max)))
			return overflow(range);
		num->integer = static_cast<uint64_t>(v);
	}
	if (w != nullptr)
		w->store(result, num->integer);
	return 0;
}

/*
 * A number with units into result as its type word says: 0, or -1 for a
 * malformed text (silently) or an overflow (with a warning).  The result is
 * left unchanged on failure.
 */
int
scannum(const char *text, ScanValue *result)
{
	wchar_t *w;
	size_t size = strlen(text) + 1;
	char *rest;
	Number num;
	uint64_t factor;
	int power, rc = -1;

	if (overflow_text[0] == nullptr)
		for (size_t i = 0; i < std::size(widths); i++)
			overflow_text[i] = sv_strdup(
			    D_(sv_domain(), widths[i].overflow));
	if ((w = new_wcs(text)) == nullptr)
		return -1;
	rest = static_cast<char *>(QUON_must_malloc(size));
	if (wstostr(rest, size, read_number(w, &num)) != 0)
		rc = scan_suffixes(rest, result->type, &power, &factor);
	free(rest);
	free(w);
	if (rc != 0)
		return -1;
	return scale_and_store(&num, power, factor, result);
}

/* 1 with the shift of the multiplier letter that text begins with, else 0. */
int
multiplier_shift(const char *text, int *shift_out)
{
	int c = tolower(static_cast<unsigned char>(*text));

	*shift_out = 0;
	for (const auto &m : multipliers)
		if (c == m.letter) {
			*shift_out = m.shift;
			return 1;
		}
	return 0;
}

void
scannum_Usage(const char *name, uint32_t type)
{
	if ((type & ITEM_KIND_MASK) == FLOAT_ITEM) {
		fprintf(stderr, D_(sv_domain(),
		    "%s{+|-|=}[integer][.frac][{e|E}[+|-]integer]\n"), name);
		return;
	}
	fprintf(stderr, D_(sv_domain(),
	    "%s{+|-|=}[0|0x]integer[.frac][[K|M|G|T][B][.]"), name);
	fprintf(stderr, "[%s|%s|%s|%s|%s]|%s]\n", unit_abbrev("second"),
	    unit_abbrev("minute"), unit_abbrev("hour"), unit_abbrev("day"),
	    unit_abbrev("week"), D_(sv_domain(), mach_units));
}

} // namespace scanvals
