/*
 * The token tables of time units and flag values: their translation on first
 * use, the lookup of typed words against them, and the flag values' scanner,
 * usage text and formatter.
 */
#include "scanvals.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <iterator>

#include "lim_internal.h"
#include "liblim.h"
#include "scanvals_int.h"

namespace scanvals {

/* Largest unit first: intervaltos writes the units in this order. */
constinit ScanToken time_units[] = {
/*	  name            abbrev   trans_name trans_abbrev value */
	{ N_("week"),   N_("w"), nullptr,   nullptr,     604800 },
	{ N_("day"),    N_("d"), nullptr,   nullptr,     86400 },
	{ N_("hour"),   N_("h"), nullptr,   nullptr,     3600 },
	{ N_("minute"), N_("m"), nullptr,   nullptr,     60 },
	{ N_("second"), N_("s"), nullptr,   nullptr,     1 },
	{ nullptr,      nullptr, nullptr,   nullptr,     0 },
};

/* The usage text lists the values in this order, not that of the values. */
constinit ScanToken flag_values[] = {
/*	  name             abbrev   trans_name trans_abbrev value */
	{ N_("set"),     N_("s"), nullptr,   nullptr,     1 },
	{ N_("clear"),   N_("c"), nullptr,   nullptr,     2 },
	{ N_("group"),   N_("g"), nullptr,   nullptr,     3 },
	{ N_("inherit"), N_("i"), nullptr,   nullptr,     0 },
	{ nullptr,       nullptr, nullptr,   nullptr,     0 },
};

/* The translated text that each lookup_type matches against. */
static char *ScanToken::*const lookup_fields[] = {
	&ScanToken::trans_name,
	&ScanToken::trans_abbrev,
};

/*
 * The first row's translation marks the whole table as translated, so a
 * change of locale after the first use does not reach it.
 */
void
translate_tokens(ScanToken *table)
{
	if (table->name == nullptr || table->trans_name != nullptr)
		return;
	for (ScanToken *t = table; t->name != nullptr; t++) {
		t->trans_name = sv_strdup(D_(sv_domain(), t->name));
		t->trans_abbrev = sv_strdup(D_(sv_domain(), t->abbrev));
	}
}

/*
 * The next character of *p, lower-cased, and *p moved past it; false at the
 * end of the text or at bytes that are no character of the locale.  Reads
 * no further than the text's terminator.
 */
static bool
next_lower(const char **p, mbstate_t *st, wchar_t *wc)
{
	size_t n = mbrtowc(wc, *p, strnlen(*p, MB_LEN_MAX), st);

	if (n == 0 || n == static_cast<size_t>(-1) ||
	    n == static_cast<size_t>(-2))
		return false;
	*p += n;
	*wc = static_cast<wchar_t>(towlower(static_cast<wint_t>(*wc)));
	return true;
}

/*
 * The bytes of input that spell token in any letter case, or 0.  Only as
 * many characters of input are converted as token has, however long the
 * input goes on.
 */
static int
prefix_length(const char *input, const char *token)
{
	mbstate_t in_st{}, tok_st{};
	const char *in = input;
	wchar_t in_wc, tok_wc;

	while (*token != '\0')
		if (!next_lower(&token, &tok_st, &tok_wc) ||
		    !next_lower(&in, &in_st, &in_wc) || in_wc != tok_wc)
			return 0;
	return static_cast<int>(in - input);
}

/*
 * The first row whose translated name (lookup_type 0) or abbreviation (1)
 * begins input, ignoring case: its value goes to *value_out and the bytes
 * of input it covers are returned, so that the caller can step over them.
 * 0 when no row matches, *value_out untouched.
 */
int
lookup_token(const char *input, ScanToken *table, int *value_out,
    int lookup_type)
{
	translate_tokens(table);
	if (lookup_type < 0 ||
	    static_cast<size_t>(lookup_type) >= std::size(lookup_fields))
		QuonError(1, D_(sv_domain(),
		    "lookup_token(): internal error: bogus lookup_type"));
	for (const ScanToken *t = table; t->name != nullptr; t++) {
		int n = prefix_length(input, t->*lookup_fields[lookup_type]);

		if (n > 0) {
			*value_out = static_cast<int>(t->value);
			return n;
		}
	}
	return 0;
}

/* The row whose untranslated name is exactly key, or null. */
ScanToken *
find_token(const char *key, ScanToken *table)
{
	translate_tokens(table);
	for (ScanToken *t = table; t->name != nullptr; t++)
		if (strcmp(t->name, key) == 0)
			return t;
	return nullptr;
}

int
time_scale(const char *input, int *seconds_out)
{
	return lookup_token(input, time_units, seconds_out, 1);
}

ScanToken *
time_token(const char *name)
{
	return find_token(name, time_units);
}

ScanToken *
flag_token(const char *name)
{
	return find_token(name, flag_values);
}

const char *
unit_abbrev(const char *name)
{
	return time_token(name)->trans_abbrev;
}

/*
 * A flag value from a word that begins with its name or abbreviation; what
 * follows is not looked at.  Full names go first, so that "set" is a name.
 */
int
scanflag(const char *input, int *value_out)
{
	for (int type = 0; type < static_cast<int>(std::size(lookup_fields));
	    type++)
		if (lookup_token(input, flag_values, value_out, type) != 0)
			return 0;
	return -1;
}

void
scanflag_Usage(const char *name)
{
	translate_tokens(flag_values);
	fprintf(stderr, D_(sv_domain(), "Usage: %s="), name);
	for (const ScanToken *t = flag_values; t->name != nullptr; t++)
		fprintf(stderr, t == flag_values ? "{%s" : "|%s",
		    t->trans_name);
	fputs(D_(sv_domain(),
	    "}\nThe following abbreviations are also allowed:\n"), stderr);
	for (const ScanToken *t = flag_values; t->name != nullptr; t++)
		fprintf(stderr, "\t%s -- %s\n", t->trans_abbrev, t->trans_name);
}

/* The row of a flag value, or null for no such value. */
static const ScanToken *
flag_row(int value)
{
	for (const ScanToken *t = flag_values; t->name != nullptr; t++)
		if (value >= 0 && t->value == static_cast<uint32_t>(value))
			return t;
	return nullptr;
}

const char *
flagtos(int value)
{
	const ScanToken *t = flag_row(value);

	if (t == nullptr)
		return nullptr;
	translate_tokens(flag_values);
	return t->trans_name;
}

const char *
flag_name(int value)
{
	const ScanToken *t = flag_row(value);

	return t != nullptr ? t->name : nullptr;
}

} // namespace scanvals
