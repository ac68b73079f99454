/*
 * A command's start-up: its locale, its message domain and its name.
 */
#include <clocale>
#include <cstdio>
#include <cstring>
#include <libintl.h>

#include "liblim.h"

bool limPlainMessages;

void
limStartup(int argc, char **argv, const char *domain, const char *fallback,
    bool register_name)
{
	const char *name = argc > 0 && argv != nullptr && argv[0] != nullptr ?
	    argv[0] : "";
	const char *slash = strrchr(name, '/');

	if (setlocale(LC_ALL, "") == nullptr)
		fputs("Cannot set locale, continuing in the default locale\n",
		    stderr);
	/*
	 * Under C messages gettext gives every text back whatever LANGUAGE
	 * says (glibc reports POSIX as "C" too), so it need not be asked.
	 */
	const char *messages = setlocale(LC_MESSAGES, nullptr);
	limPlainMessages = messages != nullptr && strcmp(messages, "C") == 0;
	limBindTextDomain(domain);
	textdomain(domain);
	if (slash != nullptr)
		name = slash + 1;
	Myname = const_cast<char *>(*name != '\0' ? name : fallback);
	if (register_name)
		QuonSetMyname(Myname);
}

void
limBindTextDomain(const char *domain)
{
	if (!limPlainMessages)
		bindtextdomain(domain, limLocaleDir());
}
