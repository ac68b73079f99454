/*
 * Dates: partial local dates and times tried against the table of formats,
 * the parts given replacing those of the current time; the usage of a
 * date-or-interval item; and calendar times formatted as local text.
 */
#include "scanvals.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "lim_internal.h"
#include "liblim.h"
#include "scanvals_int.h"

namespace scanvals {

/*
 * Tried in order, the first match wins: most fields first; within the same
 * fields the numeric month before its name, "/" before the blank between
 * date parts, ":" before the blank between hour and minute.
 */
constinit const DateFormat formats[] = {
/*	  format               fields: 0x01 year to 0x20 second */
	{ "%Y/%m/%d %H:%M.%S", 0x3f },
	{ "%Y/%m/%d %H %M.%S", 0x3f },
	{ "%Y %m %d %H:%M.%S", 0x3f },
	{ "%Y %m %d %H %M.%S", 0x3f },
	{ "%Y/%b/%d %H:%M.%S", 0x3f },
	{ "%Y/%b/%d %H %M.%S", 0x3f },
	{ "%Y %b %d %H:%M.%S", 0x3f },
	{ "%Y %b %d %H %M.%S", 0x3f },
	{ "%Y/%m/%d %H:%M", 0x1f },
	{ "%Y/%m/%d %H %M", 0x1f },
	{ "%Y %m %d %H:%M", 0x1f },
	{ "%Y %m %d %H %M", 0x1f },
	{ "%Y/%b/%d %H:%M", 0x1f },
	{ "%Y/%b/%d %H %M", 0x1f },
	{ "%Y %b %d %H:%M", 0x1f },
	{ "%Y %b %d %H %M", 0x1f },
	{ "%Y/%m/%d", 0x07 },
	{ "%m/%d %H:%M.%S", 0x3e },
	{ "%m/%d %H %M.%S", 0x3e },
	{ "%m %d %H:%M.%S", 0x3e },
	{ "%m %d %H %M.%S", 0x3e },
	{ "%b/%d %H:%M.%S", 0x3e },
	{ "%b/%d %H %M.%S", 0x3e },
	{ "%b %d %H:%M.%S", 0x3e },
	{ "%b %d %H %M.%S", 0x3e },
	{ "%m/%d %H:%M", 0x1e },
	{ "%m/%d %H %M", 0x1e },
	{ "%m %d %H:%M", 0x1e },
	{ "%m %d %H %M", 0x1e },
	{ "%b/%d %H:%M", 0x1e },
	{ "%b/%d %H %M", 0x1e },
	{ "%b %d %H:%M", 0x1e },
	{ "%b %d %H %M", 0x1e },
	{ "%d %H:%M.%S", 0x3c },
	{ "%d %H %M.%S", 0x3c },
	{ "%d %H:%M", 0x1c },
	{ "%d %H %M", 0x1c },
	{ "%H:%M.%S", 0x38 },
	{ "%H %M.%S", 0x38 },
	{ "%H:%M", 0x18 },
	{ "%H %M", 0x18 },
	{ "%M.%S", 0x30 },
	{ "%M", 0x10 },
	{ ".%S", 0x20 },
	{ ".", 0x00 },
	{ nullptr, 0 },
};

/* Where each bit of DateFormat.fields goes in a broken-down time. */
static constexpr struct {
	int bit;
	int tm::*field;
} tm_fields[] = {
/*	  bit   field */
	{ 0x01, &tm::tm_year },
	{ 0x02, &tm::tm_mon },
	{ 0x04, &tm::tm_mday },
	{ 0x08, &tm::tm_hour },
	{ 0x10, &tm::tm_min },
	{ 0x20, &tm::tm_sec },
};

/* Large enough for any locale's date and time representation. */
static char time_buf[100];

static bool
is_blank(char c)
{
	return isblank(static_cast<unsigned char>(c)) != 0;
}

/*
 * Whether format takes the whole of text, filling tm.  Each conversion goes
 * to strptime on its own and may not begin at a blank, and a blank of the
 * format needs at least one in the text: strptime alone lets a number skip
 * blanks and a format blank match none, so that "30" would read as "%H %M"
 * (03:00) long before the table reaches "%M".
 */
static bool
match_format(const char *text, const char *format, struct tm *tm)
{
	const char *p = text, *f = format;

	while (*f != '\0') {
		if (*f == '%' && f[1] != '\0') {
			const char conv[] = { '%', f[1], '\0' };

			if (is_blank(*p))
				return false;
			if ((p = strptime(p, conv, tm)) == nullptr)
				return false;
			f += 2;
		} else if (*f == ' ') {
			if (!is_blank(*p))
				return false;
			while (is_blank(*p))
				p++;
			f++;
		} else {
			if (*p != *f)
				return false;
			p++;
			f++;
		}
	}
	return *p == '\0';
}

/*
 * mktime that tells its failure from the valid time -1: a failure leaves
 * the day of the week as it was.  The failure ends the program, after the
 * raw fields.
 */
static time_t
must_mktime(struct tm *tm)
{
	const struct tm raw = *tm;
	time_t t;

	tm->tm_wday = -1;
	t = mktime(tm);
	if (t == -1 && tm->tm_wday == -1) {
		dump_tm(&raw);
		QuonError(1, D_(sv_domain(), "ouch! mktime() failed!"));
	}
	return t;
}

/*
 * The calendar time of a partial local date: the fields that the first
 * matching format supplies, the others those of now, in the daylight-saving
 * state of that date.  -1 when no format takes the whole text, for a year
 * before 1900, and for a time outside the 32-bit result.
 */
int
scandate(const char *text, int32_t *time_out)
{
	time_t now, t;
	const struct tm *local;
	struct tm base, scratch, probe;
	const DateFormat *row;

	for (row = formats; row->format != nullptr; row++) {
		scratch = tm{};
		if (match_format(text, row->format, &scratch))
			break;
	}
	if (row->format == nullptr || scratch.tm_year < 0)
		return -1;
	/* the clock and the zone only once a row has taken the text */
	now = time(nullptr);
	if ((local = localtime(&now)) == nullptr)
		return -1;
	base = *local;
	for (const auto &f : tm_fields)
		if ((row->fields & f.bit) != 0)
			base.*f.field = scratch.*f.field;
	probe = base;
	must_mktime(&probe);
	base.tm_isdst = probe.tm_isdst;
	t = must_mktime(&base);
	if (t < INT32_MIN || t > INT32_MAX)
		return -1;
	*time_out = static_cast<int32_t>(t);
	return 0;
}

void
scandate_Usage(const char *name)
{
	fprintf(stderr, D_(sv_domain(),
	    "Usage: %s{{+|-}interval|=date}  where\n"
	    "\tinterval is [N%s][N%s][N%s][N%s][N%s]  "
	    "e.g. 1%s2%s 365%s 364%s23%s59%s59%s\n"
	    "\tdate is [[[[[yyyy/]{mm|mon}/]dd] hh:]mm][.[ss]]  "
	    "e.g. 1989/01/02 14:30.00\n"
	    "NOTE: usage of month abbreviations rather than digits is"
	    "deprecated\n"),
	    name, unit_abbrev("week"), unit_abbrev("day"), unit_abbrev("hour"),
	    unit_abbrev("minute"), unit_abbrev("second"), unit_abbrev("week"),
	    unit_abbrev("day"), unit_abbrev("day"), unit_abbrev("day"),
	    unit_abbrev("hour"), unit_abbrev("minute"), unit_abbrev("second"));
}

/*
 * The locale's date and time representation of calendar_time, in a static
 * buffer until the next call.
 */
const char *
timetos(int32_t calendar_time)
{
	time_t t = calendar_time;
	const struct tm *tm = localtime(&t);

	time_buf[0] = '\0';
	/* %c is the locale's own form, two-digit year or not */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-y2k"
	if (tm == nullptr || strftime(time_buf, sizeof time_buf, "%c", tm) == 0)
		time_buf[0] = '\0';
#pragma GCC diagnostic pop
	return time_buf;
}

void
dump_tm(const struct tm *tm)
{
	fprintf(stderr, "ymd %02d/%02d/%02d hms %02d:%02d:%02d\n", tm->tm_year,
	    tm->tm_mon, tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec);
}

} // namespace scanvals
