/*
 * The value scanning and formatting module: flag values, time intervals,
 * numbers with units and dates typed by users, and a line reader.  Scanners
 * return 0 or -1 and print nothing; the caller prints the matching usage.
 * Messages are in the domain "TULM_scanvals".  Link with liblim.
 */
#ifndef TULM_SCANVALS_H
#define TULM_SCANVALS_H

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace scanvals {

/* Token tables: full names and abbreviations, translated on first use. */
struct ScanToken {
	const char *name;   /* untranslated; null ends the table */
	const char *abbrev; /* untranslated */
	char *trans_name;
	char *trans_abbrev;
	uint32_t value;
};

extern ScanToken time_units[];
extern ScanToken flag_values[];

void translate_tokens(ScanToken *table);
int lookup_token(const char *input, ScanToken *table, int *value_out,
    int lookup_type);
ScanToken *find_token(const char *key, ScanToken *table);
int time_scale(const char *input, int *seconds_out);
ScanToken *time_token(const char *name);
ScanToken *flag_token(const char *name);
int scanflag(const char *input, int *value_out);
void scanflag_Usage(const char *name);
const char *flagtos(int value);

/* Time intervals: runs of number-and-unit components, in seconds. */
int scaninterval(const char *text, int *seconds_out);
void scaninterval_Usage(const char *name);
const char *intervaltos(int seconds, int width);

/* Numbers with units, scaled to an attribute's stored unit and width. */
struct ScanValue {
	uint32_t type;
	union {
		uint64_t huge_val;
		uint32_t long_val;
		uint16_t short_val;
	} value;
};

extern const char *mach_units;

int scannum(const char *text, ScanValue *result);
int multiplier_shift(const char *text, int *shift_out);
void scannum_Usage(const char *name, uint32_t type);

/* Dates: partial local dates and times. */
struct DateFormat {
	const char *format; /* strptime format; null ends the table */
	int fields;	    /* broken-down fields it supplies */
};

extern const DateFormat formats[];

int scandate(const char *text, int32_t *time_out);
void scandate_Usage(const char *name);
const char *timetos(int32_t calendar_time);
void dump_tm(const struct tm *tm);

/* Line reader: one whole line without its newline; null at end of input. */
char *getline(FILE *stream);

} // namespace scanvals

#endif
