/*
 * The mode and parameter tables, their translation at start-up, and the
 * case-insensitive comparison that matches what the user typed against them.
 */
#include "idents.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "handlers.h"
#include "liblim.h"
#include "tulmadm.h"

/* Table order is the order of the usage text. */
constinit FlagIdent fidents[] = {
/*	  name             text     mask                attr                          setter */
	{ N_("installed"), nullptr, LIM_FLAG_INSTALLED, IDENT_UNIMPL | IDENT_UNKNOWN, nullptr },
	{ N_("share"),     nullptr, LIM_FLAG_SHARE,     IDENT_CONFIG,                 nullptr },
	{ N_("limits"),    nullptr, LIM_FLAG_LIMITS,    IDENT_CONFIG,                 nullptr },
	{ N_("fileopen"),  nullptr, LIM_FLAG_FILEOPEN,  0,                            Sfileopen },
	{ N_("adjgroups"), nullptr, LIM_FLAG_ADJGROUPS, 0,                            nullptr },
	{ N_("limshare"),  nullptr, LIM_FLAG_LIMSHARE,  0,                            nullptr },
	{ N_("setuid"),    nullptr, LIM_FLAG_SETUID,    IDENT_HIDDEN | IDENT_UNIMPL,  nullptr },
	{ nullptr,         nullptr, 0,                  0,                            nullptr },
};

constinit ParamIdent pidents[] = {
/*	  name              text     target          fallback                   handler      attr */
	{ N_("delta"),      nullptr, &Ls.delta,      &default_Ls.delta,         Mu16,        0 },
	{ N_("maxusers"),   nullptr, &Ls.maxusers,   &default_Ls.maxusers,      Mu16,        IDENT_UNIMPL },
	{ N_("maxpri"),     nullptr, &Ls.maxpri,     &default_Ls.maxpri,        Mdouble,     0 },
	{ N_("maxuserpri"), nullptr, &Ls.maxuserpri, &default_Ls.maxuserpri,    Mdouble,     0 },
	{ N_("maxusage"),   nullptr, &Ls.maxusage,   &default_Ls.maxusage,      Mdouble,     0 },
	{ N_("usagedecay"), nullptr, nullptr,        nullptr,                   CUsageDecay, 0 },
	{ N_("pridecay"),   nullptr, nullptr,        nullptr,                   CPriDecay,   IDENT_PAIR },
	{ N_("bio"),        nullptr, &Ls.bio_cost,   &default_Ls.bio_cost,      Mu32,        IDENT_UNIMPL },
	{ N_("click"),      nullptr, &Ls.click_cost, &default_Ls.click_cost,    CClick,      IDENT_UNIMPL },
	{ N_("syscall"),    nullptr, nullptr,        nullptr,                   Mu32,        IDENT_UNIMPL },
	{ N_("swtch"),      nullptr, &Ls.swtch_cost, &default_Ls.swtch_cost,    Mu32,        IDENT_UNIMPL },
	{ N_("tick"),       nullptr, &Ls.tick_cost,  &default_Ls.tick_cost,     Mu32,        IDENT_UNIMPL },
	{ N_("tio"),        nullptr, &Ls.tio_cost,   &default_Ls.tio_cost,      Mu32,        IDENT_UNIMPL },
	{ N_("maxushare"),  nullptr, &Ls.maxushare,  &default_Ls.maxushare,     Mdouble,     0 },
	{ N_("mingshare"),  nullptr, &Ls.mingshare,  &default_Ls.mingshare,     Mdouble,     IDENT_UNIMPL },
	{ N_("asyncnice"),  nullptr, &Ls.asyncnice,  &default_Ls.asyncnice,     Mdouble,     0 },
	{ N_("file"),       nullptr, nullptr,        &default_filename,         File,        IDENT_UNIMPL },
	{ N_("lost"),       nullptr, nullptr,        &default_lost,             Lost,        0 },
	{ N_("idle"),       nullptr, nullptr,        &default_idle,             Idle,        0 },
	{ N_("config"),     nullptr, nullptr,        nullptr,                   Config,      IDENT_UNIMPL },
	{ nullptr,          nullptr, nullptr,        nullptr,                   nullptr,     0 },
};

/*
 * Sets text of every row to a copy of the translation of name; the copies
 * share one block that lives as long as the process.
 */
template <typename Ident>
static void
translate_idents(Ident *table)
{
	size_t total = 0;
	char *block;

	for (Ident *i = table; i->name != nullptr; i++) {
		i->text = _(i->name);
		total += strlen(i->text) + 1;
	}
	block = static_cast<char *>(QUON_must_malloc(total));
	for (Ident *i = table; i->name != nullptr; i++) {
		size_t n = strlen(i->text) + 1;

		i->text = static_cast<char *>(memcpy(block, i->text, n));
		block += n;
	}
}

void
translate_flag_idents(FlagIdent *table)
{
	translate_idents(table);
}

void
translate_parameter_idents(ParamIdent *table)
{
	translate_idents(table);
}

/* The rest of both texts from the first byte beyond ASCII, as wide text. */
static int
wide_matches(const char *a, const char *b)
{
	wchar_t *wa = new_wcs(a), *wb = new_wcs(b);
	int match = wa != nullptr && wb != nullptr && wcscasecmp(wa, wb) == 0;

	free(wa);
	free(wb);
	return match;
}

/* 1 when the whole texts are equal regardless of case; invalid text is no match. */
int
ident_matches(const char *a, const char *b)
{
	/* ASCII bytes are their own wide characters: no copies needed */
	for (;; a++, b++) {
		unsigned char ca = static_cast<unsigned char>(*a),
			      cb = static_cast<unsigned char>(*b);

		if (ca >= 0x80 || cb >= 0x80)
			break;
		if (towlower(ca) != towlower(cb))
			return 0;
		if (ca == '\0')
			return 1;
	}
	return wide_matches(a, b);
}
