/*
 * What the status report and its charges table share inside the display
 * folder.
 */
#ifndef TULM_DISPLAY_H
#define TULM_DISPLAY_H

#include "liblim.h"

/*
 * A row of a label array, untranslated until the library fills it.  Callers
 * write label(N_("...")): the catalogue is extracted with the N_ keyword only.
 */
constexpr TransLabel
label(const char *msgid)
{
	return TransLabel{ msgid, 0, nullptr, 0 };
}

/* Writes "+NAME" (set, lower case raised) or "-name" to standard output. */
void PrintFlag(const char *name, int set);

/* 1 when pidents has a row of that untranslated name without IDENT_UNIMPL. */
int parameter_implemented(const char *name);

/* The charges of the five event classes; level is the report's verbosity. */
void print_charges_table(int level);

#endif
