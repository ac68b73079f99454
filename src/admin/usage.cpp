/*
 * The usage text with the lists of modes and parameters, walked from the
 * identifier tables so that the lists never disagree with the parser.
 */
#include "admin.h"

#include <cstdio>
#include <cstdlib>

#include "idents.h"
#include "liblim.h"
#include "tulmadm.h"

/* Writes one row of a list, five to a line. */
static void
list_row(unsigned *count, uint32_t attr, const char *text)
{
	if (attr & (IDENT_UNKNOWN | IDENT_UNIMPL))
		return;
	if ((attr & IDENT_HIDDEN) && !revealed)
		return;
	fputs(*count % 5 == 0 ? "\n\t" : ", ", stderr);
	fputs(text, stderr);
	++*count;
}

int usage_status = 1;

void
usage(void)
{
	unsigned count = 0;

	fflush(stdout);
	/* the text numbers its arguments (see QuonErrorNumbered) */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
	fprintf(stderr, _("Usage:\n\t%1$s\n\t%1$s show [-d|-i] mode\n"
	    "\t%1$s show [-v|-V level] [-d|-i]\n\t%1$s set [-v|-V level] -d\n"
	    "\t%1$s set [-v|-V level] [-d] [-f filename] mode[={y|n}]%2$c...\n"
	    "\t%1$s set [-v|-V level] [-d] parameter[=value]%2$c...\n"),
	    Myname, ':');
#pragma GCC diagnostic pop
	fputs(_("Modes:"), stderr);
	for (const FlagIdent *f = fidents; f->name != nullptr; f++)
		list_row(&count, f->attr, f->text);
	fputs("\n", stderr);
	count = 0;
	fputs(_("Parameters:"), stderr);
	for (const ParamIdent *p = pidents; p->name != nullptr; p++)
		list_row(&count, p->attr, p->text);
	fputs("\n", stderr);
	exit(usage_status);
}
