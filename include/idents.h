/*
 * The rows that name everything `set` can change: modes (single bits of the
 * flags word) and parameters (a handler and the field it stores).  Usage
 * text, defaults, queries, parser and report all walk these two tables.
 */
#ifndef TULM_IDENTS_H
#define TULM_IDENTS_H

#include <cstdint>

enum : uint32_t {
	IDENT_HIDDEN = 1,  /* listed only under -R */
	IDENT_UNIMPL = 4,  /* not on this system */
	IDENT_UNKNOWN = 8, /* not an identifier at all */
};

struct FlagIdent {
	const char *name; /* untranslated; null ends the table */
	char *text;	  /* translated, filled at start-up */
	uint32_t mask;
	uint32_t attr;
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

void translate_flag_idents(FlagIdent *table);
void translate_parameter_idents(ParamIdent *table);
int ident_matches(const char *a, const char *b);

#endif
