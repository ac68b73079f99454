/*
 * What the files of the scanning module share among themselves: its token
 * and date tables, its message domain and the helpers its usage texts and
 * translated copies rely on.  Not installed; the module's tests include it.
 */
#ifndef TULM_SCANVALS_INT_H
#define TULM_SCANVALS_INT_H

#include <ctime>

#include "scanvals.h"

/* Marks a table text for extraction; it is translated where it is used. */
#define N_(s) s

namespace scanvals {

/* The token tables: time units largest first, and the flag values. */
extern ScanToken time_units[];
extern ScanToken flag_values[];

/*
 * 1 with the shift of the multiplier letter that text begins with (b 0, k
 * 10 ... e 60) in *shift_out, else 0 with 0 there.
 */
int multiplier_shift(const char *text, int *shift_out);

/* The machine-units word, untranslated. */
extern const char *mach_units;

/* A row of the date formats: a strptime format and the fields it gives. */
struct DateFormat {
	const char *format; /* strptime format; null ends the table */
	int fields;	    /* broken-down fields it supplies */
};

/* The date formats in the order scandate tries them. */
extern const DateFormat formats[];

/* A broken-down time's raw fields on standard error, before a failure. */
void dump_tm(const struct tm *tm);

/* "TULM_scanvals", bound to the installation's catalogues on first use. */
const char *sv_domain(void);

/* A copy of text that lives for the run; no memory is fatal. */
char *sv_strdup(const char *text);

/* The translated abbreviation of a time unit by its untranslated name. */
const char *unit_abbrev(const char *name);

} // namespace scanvals

#endif
