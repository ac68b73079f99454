/*
 * Diagnostics, memory that never comes back null, unit classes, and where
 * this installation keeps its message catalogues.
 */
#include "liblim.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "lim_internal.h"
#include "liblim_int.h"

constinit const uint64_t QUON_MAXUHUGE = UINT64_MAX;
void (*QuonFatalHook)(void) = nullptr;

static const char *registered_name;
static char *locale_dir;
static bool domain_bound;

void
QuonSetMyname(const char *name)
{
	registered_name = name;
}

/*
 * "name: text", with a newline unless the text has one.  A fatal call
 * flushes standard output and ends the program with status 2, unless a
 * fatal hook takes over.
 */
void
QuonError(int fatal, const char *format, ...)
{
	const char *name = registered_name != nullptr ? registered_name : Myname;
	char *text = nullptr;
	va_list ap;
	int n;

	fflush(stdout);
	va_start(ap, format);
	n = vasprintf(&text, format, ap);
	va_end(ap);
	if (name != nullptr)
		fprintf(stderr, "%s: ", name);
	if (n < 0) {
		/* no memory for the text: say at least what went wrong */
		fputs(format, stderr);
		n = 0;
		text = nullptr;
	} else
		fwrite(text, 1, static_cast<size_t>(n), stderr);
	if (n == 0 || text[n - 1] != '\n')
		fputc('\n', stderr);
	free(text);
	if (fatal && QuonFatalHook != nullptr)
		QuonFatalHook();
	if (fatal)
		exit(2);
}

void *
QUON_must_malloc(size_t n)
{
	void *p = malloc(n != 0 ? n : 1);

	if (p == nullptr)
		QuonError(1, "%s", D_(lim_domain(), "out of memory"));
	return p;
}

int
Units(int key)
{
	return key >= 1 && key <= 5 ? key : 0;
}

/* The directory of the running binary in dir; false when unknown. */
static bool
own_directory(char (&dir)[4096])
{
	ssize_t n = readlink("/proc/self/exe", dir, sizeof dir - 1);
	char *slash;

	if (n <= 0)
		return false;
	dir[n] = '\0';
	slash = strrchr(dir, '/');
	if (slash == nullptr)
		return false;
	*slash = '\0';
	return true;
}

/* Whether dir is the configured directory conf, links resolved. */
static bool
is_directory(const char *dir, const char *conf)
{
	char *real = realpath(conf, nullptr);
	bool same = real != nullptr && strcmp(dir, real) == 0;

	free(real);
	return same;
}

/*
 * A program that runs from where the installation put it uses the root
 * configured for the installed system; one of a build tree, or of a tree
 * staged or moved elsewhere, keeps the per-user roots.
 */
const char *
lim_installed_root(void)
{
	char dir[4096];

	if (own_directory(dir) && (is_directory(dir, TULM_SBINDIR_FULL) ||
	    is_directory(dir, TULM_BINDIR_FULL)))
		return TULM_INSTALLED_ROOT;
	return nullptr;
}

/*
 * The catalogues beside the running binary (bin/../share/locale), so that a
 * build tree or a relocated installation finds its own; else the configured
 * installation directory.
 */
const char *
limLocaleDir(void)
{
	char dir[4096];
	struct stat st;

	if (locale_dir != nullptr)
		return locale_dir;
	if (own_directory(dir)) {
		if (asprintf(&locale_dir, "%s/%s", dir,
			TULM_LOCALEDIR_REL) < 0)
			locale_dir = nullptr;
		else if (stat(locale_dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
			free(locale_dir);
			locale_dir = nullptr;
		}
	}
	if (locale_dir == nullptr)
		locale_dir = const_cast<char *>(TULM_LOCALEDIR);
	return locale_dir;
}

const char *
lim_domain(void)
{
	static const char domain[] = "TULM_liblim";

	if (!domain_bound) {
		limBindTextDomain(domain);
		domain_bound = true;
	}
	return domain;
}
