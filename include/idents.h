/*
 * The rows that name everything `set` can change: modes (single bits of the
 * flags word) and parameters (a handler and the field it stores).  Usage
 * text, defaults, queries, parser and report all walk these two tables.
 */
#ifndef TULM_IDENTS_H
#define TULM_IDENTS_H

#include <cstdint>
#include <iterator>

#include "tulmadm.h"

/* Attributes of a row; bit 2 is not used. */
enum : uint32_t {
	IDENT_HIDDEN = 1,  /* listed only under -R */
	IDENT_UNIMPL = 4,  /* not on this system */
	IDENT_UNKNOWN = 8, /* not an identifier at all */
	IDENT_CONFIG = 16, /* a mode that reads the configuration to go on */
	IDENT_PAIR = 32,   /* a value N:M, whose first colon ends no item */
};

/* Switches a mode that is more than its bit of Ls.flags on or off. */
using FlagSetter = void (*)(bool on);

struct FlagIdent {
	const char *name; /* untranslated; null ends the table */
	char *text;	  /* translated, filled at start-up */
	uint32_t mask;
	uint32_t attr;
	FlagSetter setter; /* null: the bit alone */
};

/* target, fallback, value text ("" when none), display name */
using ParamHandler = void (*)(void *target, const void *fallback,
    const char *value, const char *name);

struct ParamIdent {
	const char *name;
	char *text;
	void *target;
	const void *fallback;
	ParamHandler handler;
	uint32_t attr;
};

extern FlagIdent fidents[];
extern ParamIdent pidents[];

/*
 * The lists that show rows: the usage text, the report's modes (and the
 * JSON ones), the classes of the charges table by their cost parameters,
 * and the items of show -s.
 */
enum IdentList { LIST_USAGE, LIST_REPORT, LIST_CHARGES, LIST_ITEMS };

/*
 * What keeps a row out of each list, without -R and with it.  The usage
 * text lists what set takes, the hidden rows only under -R; the report's
 * modes are those of this system, and under -R also the hidden and the
 * unimplemented ones, never one that is no mode at all; the charges table
 * shows a class whose cost parameter this system lacks only under -R; the
 * items of show -s are everything set takes, -R or not.
 */
inline constexpr struct {
	uint32_t out;
	uint32_t out_revealed;
} ident_lists[] = {
/*	  out                                          out under -R */
	{ IDENT_UNKNOWN | IDENT_UNIMPL | IDENT_HIDDEN, IDENT_UNKNOWN | IDENT_UNIMPL }, /* usage */
	{ IDENT_UNKNOWN | IDENT_UNIMPL | IDENT_HIDDEN, IDENT_UNKNOWN },                /* report */
	{ IDENT_UNIMPL,                                0 },                            /* charges */
	{ IDENT_UNKNOWN | IDENT_UNIMPL,                IDENT_UNKNOWN | IDENT_UNIMPL }, /* items */
};
static_assert(std::size(ident_lists) == LIST_ITEMS + 1);

/* Whether list shows a row with attr, under -R or not. */
inline bool
ident_listed(uint32_t attr, IdentList list)
{
	const auto &l = ident_lists[list];

	return (attr & (revealed ? l.out_revealed : l.out)) == 0;
}

void translate_flag_idents(FlagIdent *table);
void translate_parameter_idents(ParamIdent *table);
int ident_matches(const char *a, const char *b);

#endif
