/*
 * Bounded integers read from text by a rule each caller states: the
 * library's own files (the configuration, the faults file) and the
 * commands' operands.  The reader is the limits library's rather than the
 * scanning module's: the configuration reader and the faults file are in
 * the library, and the scanning module links the library, so a reader in
 * the module could not serve them without a cycle.
 */
#include "liblim.h"

#include <cctype>
#include <cerrno>
#include <climits>

/* No digit of any base. */
constexpr unsigned NOT_A_DIGIT = 36;

static unsigned
digit_value(char c)
{
	if (c >= '0' && c <= '9')
		return static_cast<unsigned>(c - '0');
	if (c >= 'a' && c <= 'z')
		return static_cast<unsigned>(c - 'a') + 10;
	if (c >= 'A' && c <= 'Z')
		return static_cast<unsigned>(c - 'A') + 10;
	return NOT_A_DIGIT;
}

static int
fail(int e)
{
	errno = e;
	return -1;
}

/*
 * The base of the digits at *p, moving *p past a "0x" that introduces
 * them.  As with strtol, "0x" counts only before a hexadecimal digit, and
 * base 0 reads a leading 0 as octal.
 */
static unsigned
digits_base(const char **p, int base)
{
	const char *s = *p;

	if ((base == 0 || base == 16) && s[0] == '0' &&
	    (s[1] == 'x' || s[1] == 'X') && digit_value(s[2]) < 16) {
		*p += 2;
		return 16;
	}
	if (base == 0)
		return *s == '0' ? 8 : 10;
	return static_cast<unsigned>(base);
}

int
limScanInteger(const char *text, const LimIntRule *rule,
    unsigned long long *bits)
{
	const char *p = text;
	bool negative = false, past = false;
	unsigned long long magnitude = 0;
	/* the magnitude of min, computed without overflow */
	unsigned long long below = rule->min < 0 ?
	    static_cast<unsigned long long>(-(rule->min + 1)) + 1 : 0;
	unsigned base;

	if (rule->base != 0 && (rule->base < 2 || rule->base > 36))
		return fail(EINVAL);
	if ((rule->admits & LIM_INT_BLANKS) != 0)
		while (isspace(static_cast<unsigned char>(*p)))
			p++;
	if ((*p == '+' && (rule->admits & LIM_INT_PLUS) != 0) ||
	    (*p == '-' && (rule->admits & LIM_INT_MINUS) != 0))
		negative = *p++ == '-';
	base = digits_base(&p, rule->base);
	if (digit_value(*p) >= base)
		return fail(EINVAL);
	/* every digit is read, so that junk after a long number still shows */
	for (; digit_value(*p) < base; p++) {
		unsigned d = digit_value(*p);

		if (magnitude > (ULLONG_MAX - d) / base)
			past = true;
		else
			magnitude = magnitude * base + d;
	}
	if (*p != '\0')
		return fail(EINVAL);
	if (negative && (magnitude != 0 || past)) {
		if (!past && magnitude <= below) {
			*bits = 0 - magnitude;
			return 0;
		}
		if ((rule->admits & LIM_INT_CLAMP) == 0)
			return fail(ERANGE);
		*bits = static_cast<unsigned long long>(rule->min);
		return 0;
	}
	if (!past && magnitude <= rule->max &&
	    (rule->min <= 0 ||
		magnitude >= static_cast<unsigned long long>(rule->min))) {
		*bits = magnitude;
		return 0;
	}
	if ((rule->admits & LIM_INT_CLAMP) == 0)
		return fail(ERANGE);
	*bits = past || magnitude > rule->max ? rule->max :
	    static_cast<unsigned long long>(rule->min);
	return 0;
}
