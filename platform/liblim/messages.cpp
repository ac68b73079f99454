/*
 * The locale of a command's run.  The C locales have no catalogues, yet
 * gettext searches for them under every spelling of names like "C.UTF-8"
 * on the first text of each domain; with LANGUAGE unset, the plain C
 * messages locale gives the same texts at once.
 */
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "liblim.h"

int
limSetLocale(void)
{
	const char *language = getenv("LANGUAGE");
	const char *messages;

	if (setlocale(LC_ALL, "") == nullptr)
		return -1;
	messages = setlocale(LC_MESSAGES, nullptr);
	if ((language == nullptr || *language == '\0') && messages != nullptr &&
	    strncmp(messages, "C.", 2) == 0)
		setlocale(LC_MESSAGES, "C");
	return 0;
}
