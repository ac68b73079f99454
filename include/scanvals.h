/*
 * The value scanning and formatting module: flag values, time intervals,
 * numbers with units and dates typed by users, and a line reader.  Scanners
 * return 0 or -1 and print nothing for a malformed text; the caller prints
 * the matching usage.  Messages are in the domain "TULM_scanvals".  Link
 * with liblim, and define the globals its interface names.
 */
#ifndef TULM_SCANVALS_H
#define TULM_SCANVALS_H

#include <cstdint>
#include <cstdio>

namespace scanvals {

/*
 * One row of a token table: a word with its abbreviation, translated on
 * first use.  A table is an array of rows ended by one whose name is null.
 */
struct ScanToken {
	const char *name;   /* untranslated; null ends the table */
	const char *abbrev; /* untranslated */
	char *trans_name;   /* set by translate_tokens, kept for the run */
	char *trans_abbrev;
	uint32_t value;
};

/*
 * Fills trans_name and trans_abbrev of every row of table from the
 * module's catalogue, once: a table whose first row is translated is left
 * as it is.  The copies belong to the table; no memory is fatal.
 */
void translate_tokens(ScanToken *table);

/*
 * The first row of table whose translated name (lookup_type 0) or
 * abbreviation (1) begins input in any letter case: its value goes to
 * *value_out and the bytes of input it spans are returned.  0 when no row
 * matches, *value_out untouched; any other lookup_type is fatal.
 */
int lookup_token(const char *input, ScanToken *table, int *value_out,
    int lookup_type);

/* The row of table whose untranslated name is exactly key, or null. */
ScanToken *find_token(const char *key, ScanToken *table);

/*
 * A time unit's abbreviation at the start of input: the bytes it spans,
 * its seconds in *seconds_out; 0 for none, *seconds_out untouched.
 */
int time_scale(const char *input, int *seconds_out);

/*
 * The row of a time unit ("week" ... "second") or a flag value ("set",
 * "clear", "group", "inherit") by its untranslated name, translated; null
 * for another name.
 */
ScanToken *time_token(const char *name);
ScanToken *flag_token(const char *name);

/*
 * A flag value 0 to 3 from a text that begins with its translated name or
 * abbreviation, in any letter case, into *value_out; 0, or -1 for none.
 */
int scanflag(const char *input, int *value_out);

/* The usage of a flag-valued item called name, on standard error. */
void scanflag_Usage(const char *name);

/* The translated name of flag value 0 to 3, owned by the module; else null. */
const char *flagtos(int value);
/* The same name untranslated, as written for programs; else null. */
const char *flag_name(int value);

/*
 * Seconds from a run of number-and-unit components such as 1w2d, a bare
 * number of seconds, or the empty text (0), into *seconds_out.  Returns 0,
 * or -1 for a text that is malformed, beyond an int or not valid in the
 * locale; *seconds_out is then undefined.
 */
int scaninterval(const char *text, int *seconds_out);

/* The usage line of an interval item called name, on standard error. */
void scaninterval_Usage(const char *name);

/*
 * seconds as its non-zero units, largest first (1d1h1m1s), within width
 * columns unless width is 0: a "+" at the end stands for what did not
 * fit.  The text is the module's, valid until the next call.
 */
const char *intervaltos(int seconds, int width);

/* A number scanned for an attribute: its type word and the stored value. */
struct ScanValue {
	uint32_t type; /* set by the caller */
	union {
		uint64_t huge_val;
		uint32_t long_val;
		uint16_t short_val;
	} value;
};

/*
 * A number with size, byte, time or machine-unit suffixes, scaled to the
 * stored unit of result->type and stored in the width its size field
 * selects (in none when it has none).  Returns 0, or -1 for a malformed
 * text (silently) or an overflow (after a warning through QuonError); the
 * value is then unchanged.
 */
int scannum(const char *text, ScanValue *result);

/* The usage of a number item called name of type word type, on stderr. */
void scannum_Usage(const char *name, uint32_t type);

/*
 * The calendar time of a partial local date such as 1989/01/02 14:30.00
 * into *time_out, the parts left out taken from now.  Returns 0, or -1 for
 * a text that no format takes, a year before 1900 or a time past 32 bits;
 * a time that the C library cannot convert is fatal.
 */
int scandate(const char *text, int32_t *time_out);

/* The usage of a date-or-interval item called name, on standard error. */
void scandate_Usage(const char *name);

/*
 * The locale's date and time text of calendar_time, in the module's
 * buffer until the next call.
 */
const char *timetos(int32_t calendar_time);

/*
 * The next line of stream without its newline, in the module's buffer
 * until the next call (which may move it); null at the end of input or at
 * a read error.  A NUL byte ends the line's text.  No memory is fatal.
 */
char *getline(FILE *stream);

} // namespace scanvals

#endif
