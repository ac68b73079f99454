/*
 * The locale of a command's run.  Only the categories a command uses are
 * loaded: each costs a search of the locale files, and the others (collation,
 * money, paper ...) never reach a text.  The C locales have no catalogues,
 * yet gettext searches for them under every spelling of names like "C.UTF-8"
 * on the first text of each domain; with LANGUAGE unset, the plain C messages
 * locale gives the same texts at once.
 */
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <libintl.h>

#include "liblim.h"

bool limPlainMessages;

namespace {

/* A variable's value, or null when it is unset or empty. */
const char *
env(const char *variable)
{
	const char *value = getenv(variable);

	return value != nullptr && *value != '\0' ? value : nullptr;
}

/*
 * The name setlocale(category, "") would take: LC_ALL, then the category's
 * own variable, then LANG.
 */
const char *
env_locale(const char *variable)
{
	const char *name = env("LC_ALL");

	if (name == nullptr)
		name = env(variable);
	if (name == nullptr)
		name = env("LANG");
	return name;
}

} // namespace

int
limSetLocale(const int *categories, std::size_t count)
{
	limPlainMessages = false;
	for (std::size_t i = 0; i < count; i++) {
		const char *name = "";

		if (categories[i] == LC_MESSAGES && env("LANGUAGE") == nullptr) {
			const char *wanted = env_locale("LC_MESSAGES");

			if (wanted != nullptr && strncmp(wanted, "C.", 2) == 0)
				name = "C";
		}
		if (setlocale(categories[i], name) == nullptr) {
			/* all or nothing, as for all categories at once */
			for (std::size_t j = 0; j < i; j++)
				setlocale(categories[j], "C");
			return -1;
		}
	}
	const char *messages = setlocale(LC_MESSAGES, nullptr);
	limPlainMessages = messages != nullptr &&
	    (strcmp(messages, "C") == 0 || strcmp(messages, "POSIX") == 0);
	return 0;
}

void
limBindTextDomain(const char *domain)
{
	if (!limPlainMessages)
		bindtextdomain(domain, limLocaleDir());
}
