/*
 * The usage text with the lists of modes and parameters, walked from the
 * identifier tables so that the lists never disagree with the parser, and
 * the command lines that only ask for it or for the version.
 */
#include "admin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "idents.h"
#include "liblim.h"
#include "tulmadm.h"

/* Writes one row of a list, five to a line. */
static void
list_row(FILE *out, unsigned *count, uint32_t attr, const char *text)
{
	if (!ident_listed(attr, LIST_USAGE))
		return;
	fputs(*count % 5 == 0 ? "\n\t" : ", ", out);
	fputs(text, out);
	++*count;
}

int usage_status = 1;

void
print_usage(FILE *out)
{
	unsigned count = 0;

	/* the text numbers its arguments (see QuonErrorNumbered) */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
	fprintf(out, _("Usage:\n\t%1$s\n\t%1$s show [-d|-i] mode\n"
	    "\t%1$s show [-v|-V level] [-d|-i]\n\t%1$s set [-v|-V level] -d\n"
	    "\t%1$s set [-v|-V level] [-d] [-f filename] mode[={y|n}]%2$c...\n"
	    "\t%1$s set [-v|-V level] [-d] parameter[=value]%2$c...\n"),
	    Myname, ':');
#pragma GCC diagnostic pop
	fputs(_("Modes:"), out);
	for (const FlagIdent *f = fidents; f->name != nullptr; f++)
		list_row(out, &count, f->attr, f->text);
	fputs("\n", out);
	count = 0;
	fputs(_("Parameters:"), out);
	for (const ParamIdent *p = pidents; p->name != nullptr; p++)
		list_row(out, &count, p->attr, p->text);
	fputs("\n", out);
}

void
usage(void)
{
	fflush(stdout);
	print_usage(stderr);
	exit(usage_status);
}

[[noreturn]] static void
print_help(void)
{
	print_usage(stdout);
	exit(0);
}

[[noreturn]] static void
print_version(void)
{
	fputs("tulmadm " TULM_VERSION "\n", stdout);
	exit(0);
}

/*
 * Words that are the whole command line, answered without the kernel.  A
 * write error on standard output is left to the check at exit.
 */
static const struct {
	const char *word;
	void (*answer)(void);
} lone_words[] = {
/*	  word         answer */
	{ "--help",    print_help },
	{ "--version", print_version },
	{ nullptr,     nullptr },
};

void
answer_lone_word(const char *word)
{
	for (auto *w = lone_words; w->word != nullptr; w++)
		if (strcmp(word, w->word) == 0)
			w->answer();
}
