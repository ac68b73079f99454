/*
 * A command's start-up and exit: its locale, its message domain and its
 * name, and the check that standard output reached its file.
 */
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libintl.h>
#include <unistd.h>

#include "lim_internal.h"
#include "liblim.h"
#include "liblim_int.h"

bool limCMessages;
bool limPlainMessages;

/* The domain limStartup selected, whose catalogue it looked for. */
static const char *main_domain;

namespace {

/*
 * Standard output flushed at exit: a report that could not be written is a
 * failure, not a silent loss.  exit() again from here would be undefined.
 */
void
check_stdout(void)
{
	if (fflush(stdout) == 0 && !ferror(stdout))
		return;
	int e = errno;
	QuonError(0, D_(lim_domain(), "write error on standard output: %s"),
	    strerror(e));
	_exit(2);
}

} // namespace

void
limStartup(int argc, char **argv, const char *domain, const char *fallback,
    bool register_name)
{
	/* Linux starts a program given no words at all with one empty word */
	const char *word = argc > 0 && argv != nullptr && argv[0] != nullptr &&
	    *argv[0] != '\0' ? argv[0] : nullptr;
	const char *slash = word != nullptr ? strrchr(word, '/') : nullptr;

	if (setlocale(LC_ALL, "") == nullptr)
		fputs("Cannot set locale, continuing in the default locale\n",
		    stderr);
	/*
	 * Under C messages gettext gives every text back whatever LANGUAGE
	 * says (glibc reports POSIX as "C" too), so it need not be asked.
	 */
	const char *messages = setlocale(LC_MESSAGES, nullptr);
	limCMessages = messages != nullptr && strcmp(messages, "C") == 0;
	limBindTextDomain(domain);
	textdomain(domain);
	/*
	 * The empty msgid is every catalogue's header: without one, no
	 * catalogue of the domain was found for this locale and LANGUAGE, and
	 * every text comes back as it is.  Nothing here binds the domain
	 * again, so the answer holds for the run.  (Not a literal: it is no
	 * text for the catalogue.)
	 */
	static const char header[] = "";
	limPlainMessages = limCMessages || *gettext(header) == '\0';
	main_domain = domain;
	/* only a missing word takes the fallback: "dir/" is named "" */
	Myname = word == nullptr ? fallback : slash != nullptr ? slash + 1 :
	    word;
	if (register_name)
		QuonSetMyname(Myname);
	atexit(check_stdout);
}

void
limBindTextDomain(const char *domain)
{
	if (!limCMessages)
		bindtextdomain(domain, limLocaleDir());
}

bool
limPlainDomain(const char *domain)
{
	return limCMessages || (limPlainMessages && main_domain != nullptr &&
	    strcmp(domain, main_domain) == 0);
}
