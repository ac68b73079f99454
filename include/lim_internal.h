/*
 * What the project's own commands and libraries share with the limits
 * library beyond its interface: their start-up, the catalogues of this
 * installation, and the gettext shortcuts _() and D_().  Never installed;
 * it sits in include/ because every folder of the project reaches it there.
 */
#ifndef TULM_LIM_INTERNAL_H
#define TULM_LIM_INTERNAL_H

#include <libintl.h>

#include "liblim.h"

extern "C" {

/*
 * QuonError for formats that number their arguments (%1$s): POSIX printf has
 * them, but the pedantic format check refuses them outright.
 */
#define QuonErrorNumbered(...)                                            \
	do {                                                              \
		_Pragma("GCC diagnostic push")                            \
		_Pragma("GCC diagnostic ignored \"-Wformat\"")            \
		QuonError(__VA_ARGS__);                                   \
		_Pragma("GCC diagnostic pop")                             \
	} while (0)

/* Where the message catalogues of this installation live. */
const char *limLocaleDir(void);

/*
 * A command's start-up: every locale category from the environment, or,
 * when that fails, a warning on standard error and the C locale; the domain
 * bound to this installation's catalogues and selected; Myname the part of
 * argv[0] after its last "/", or all of it when it has none, empty as that
 * may be ("dir/"), and fallback only when there is no argv[0] (or an empty
 * one, which is what Linux gives for none); registered with QuonSetMyname
 * when register_name is true.  At exit standard output is flushed, and a
 * write error there is a message and status 2.
 */
void limStartup(int argc, char **argv, const char *domain,
    const char *fallback, bool register_name);

/* Whether the messages locale is C: gettext gives every text back as is. */
extern bool limCMessages;

/*
 * Whether no text of the domain limStartup selected is translated: the
 * messages locale is C, or no catalogue of that domain was found for it.
 */
extern bool limPlainMessages;

/* Whether no text of domain is translated, as far as the library knows. */
bool limPlainDomain(const char *domain);

/* Binds a domain to this installation's catalogues, unless messages are C. */
void limBindTextDomain(const char *domain);
}

/*
 * gettext and dgettext, at once where they can only give the text back:
 * the library would search its tables for every text to find nothing.
 * Formats stay checked through them, as through gettext.
 */
[[gnu::format_arg(1)]] inline char *
limGettext(const char *msgid)
{
	return limPlainMessages ? const_cast<char *>(msgid) : gettext(msgid);
}

[[gnu::format_arg(2)]] inline char *
limDgettext(const char *domain, const char *msgid)
{
	return limPlainDomain(domain) ? const_cast<char *>(msgid) :
	    dgettext(domain, msgid);
}

#define _(msgid) limGettext(msgid)
#define D_(domain, msgid) limDgettext(domain, msgid)
/* A text for the catalogue, translated where it is used. */
#define N_(s) s

#endif
