/*
 * Time intervals: runs of number-and-unit components such as 1w2d scanned
 * into seconds, their usage line, and seconds formatted back within a width.
 */
#include "scanvals.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lim_internal.h"
#include "liblim.h"
#include "scanvals_int.h"

namespace scanvals {

/* Holds the longest untranslated text (17 bytes) with room to spare. */
static char interval_buf[100];

/*
 * Adds up the components of p into *seconds_out, checking each product and
 * sum against the largest int before it is made.  A number without a unit
 * is a count of seconds only when it is the whole text.
 */
static int
scan_components(const char *p, int *seconds_out)
{
	const char *start = p;
	int total = 0;

	while (*p != '\0') {
		const char *component = p;
		int number = 0, unit, n;

		if (*p < '0' || *p > '9')
			return -1;
		for (; *p >= '0' && *p <= '9'; p++) {
			int digit = *p - '0';

			if (number > (INT_MAX - digit) / 10)
				return -1;
			number = number * 10 + digit;
		}
		n = time_scale(p, &unit);
		if (n == 0) {
			if (component != start || *p != '\0')
				return -1;
			*seconds_out = number;
			return 0;
		}
		if (number > INT_MAX / unit || total > INT_MAX - number * unit)
			return -1;
		total += number * unit;
		*seconds_out = total;
		p += n;
	}
	return 0;
}

/*
 * Seconds from a text such as 1w2d or 90; the empty text is 0.  Returns -1
 * for a text that is not valid in the locale, malformed or beyond an int;
 * *seconds_out is then undefined.
 */
int
scaninterval(const char *text, int *seconds_out)
{
	wchar_t *w = new_wcs(text);
	size_t size = strlen(text) + 1;
	char *copy;
	int rc = -1;

	*seconds_out = 0;
	if (w == nullptr)
		return -1;
	copy = static_cast<char *>(QUON_must_malloc(size));
	if (wstostr(copy, size, w) != 0)
		rc = scan_components(copy, seconds_out);
	free(copy);
	free(w);
	return rc;
}

void
scaninterval_Usage(const char *name)
{
	fprintf(stderr, D_(sv_domain(), "Usage: %s{+|-|=}"), name);
	fprintf(stderr, "[N%s][N%s][N%s][N%s][N%s]", unit_abbrev("week"),
	    unit_abbrev("day"), unit_abbrev("hour"), unit_abbrev("minute"),
	    unit_abbrev("second"));
	fprintf(stderr, D_(sv_domain(), "  e.g. +12%s =1%s1%s"),
	    unit_abbrev("hour"), unit_abbrev("week"), unit_abbrev("day"));
	fprintf(stderr, " -364%s23%s59%s59%s\n", unit_abbrev("day"),
	    unit_abbrev("hour"), unit_abbrev("minute"), unit_abbrev("second"));
}

/* Ends the text with "+" where piece began: the rest did not fit. */
static const char *
cut_at(char *piece)
{
	piece[0] = '+';
	piece[1] = '\0';
	return interval_buf;
}

/*
 * seconds as its non-zero units, largest first (1d1h1m1s), within width
 * columns unless width is 0: a "+" at the end stands for what did not fit.
 * The text lives in a static buffer until the next call.
 */
const char *
intervaltos(int seconds, int width)
{
	/* the magnitude of the most negative int does not fit an int */
	uint32_t left = seconds < 0 ? 0u - static_cast<uint32_t>(seconds)
				    : static_cast<uint32_t>(seconds);
	size_t used = 0;

	translate_tokens(time_units);
	if (seconds < 0)
		interval_buf[used++] = '-';
	interval_buf[used] = '\0';
	for (const ScanToken *t = time_units; t->name != nullptr; t++) {
		uint32_t count = left / t->value;
		char *piece = interval_buf + used;
		/* one byte is kept back for the "+" that may replace a piece */
		size_t room = sizeof interval_buf - 1 - used;
		int n, w;

		/* zero seconds still read "0s" */
		if (count == 0 && !(used == 0 && t->value == 1))
			continue;
		left -= count * t->value;
		n = snprintf(piece, room, "%lu%s",
		    static_cast<unsigned long>(count), t->trans_abbrev);
		if (n < 0 || static_cast<size_t>(n) >= room)
			return cut_at(piece);
		used += static_cast<size_t>(n);
		w = mbs_width(interval_buf);
		if ((width != 0 && w > width) || (w == width && left != 0))
			return cut_at(piece);
	}
	return interval_buf;
}

} // namespace scanvals
