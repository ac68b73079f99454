/*
 * The parameter handlers the identifier tables name, the mode setter, and
 * what the writer and the reader of item lists share with them.  All
 * handlers share the ParamHandler shape; every error is fatal.
 */
#ifndef TULM_SETTINGS_HANDLERS_H
#define TULM_SETTINGS_HANDLERS_H

#include <cstdint>

#include "idents.h"
#include "tulmadm.h"

#define HANDLER(h)                                                        \
	void h(void *target, const void *fallback, const char *value,     \
	    const char *name)

HANDLER(Mdouble);
HANDLER(Mu16);
HANDLER(Mu32);
HANDLER(CClick);
HANDLER(CUsageDecay);
HANDLER(CPriDecay);
HANDLER(Config);

#undef HANDLER

/* The largest value of a 16-bit item: the kernel reads those as signed. */
constexpr uint16_t MU16_MAX = INT16_MAX;

/* Gives the mode of row f the setting value spells, "" its default. */
void Sflag(const FlagIdent *f, const char *value);
/* The setter of fileopen: opens the database -f names, or closes it. */
void Sfileopen(bool on);
/* The blanks that an item of a file may have before and after it. */
constexpr char BLANKS[] = " \t";

/* process_p_arg for one line of an item file, blanks around items ignored. */
void process_item_line(char *line);
/*
 * Whether set -F hands value as it stands to the handler of a parameter
 * that takes no pair, from the item "parameter=value" alone on its line.
 */
bool item_value_reads_back(const char *value);
void load_limconf_once(void);

/* Whether the lost and idle handlers take user for uid: a name, else a uid. */
bool lnode_owner(const char *user, uid_t *uid);
/* Whether the lost handler refuses the value whatever user it names. */
bool refused_owner(const char *value);

/*
 * Puts the numeric category in the C locale, so that numbers are written
 * and read the same in every language, unless it already writes and reads
 * them so; returns what numbers_back takes to put the caller's own back.
 */
char *numbers_in_c(void);
void numbers_back(char *saved);

#endif
