/*
 * The yes/no answers: whether one mode is set, and whether the system is
 * installed at all.
 */
#include "admin.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "idents.h"
#include "liblim.h"
#include "tulmadm.h"

void
answer(bool yes)
{
	fputs(yes ? _("yes\n") : _("no\n"), stdout);
	exit(yes ? 0 : 1);
}

/*
 * Whether the system is installed.  A structure that is there but could not
 * be read is neither yes nor no: the library has warned, and the status
 * says the question found no answer.
 */
void
answer_installed(void)
{
	uint32_t flags = isQuon();

	if (flags == 0 && errno != 0)
		exit(2);
	answer((flags & LIM_FLAG_INSTALLED) != 0);
}

/* Exact, case-sensitive match of the translated name, unlike `set`. */
void
process_s_argument(const char *mode_name)
{
	const FlagIdent *f;
	uint32_t flags;

	/* main never passes none, but the query's interface takes it */
	if (mode_name == nullptr) {
		QuonError(0, _("mode name expected"));
		usage();
	}
	for (f = fidents; f->name != nullptr; f++)
		if (strcmp(f->text, mode_name) == 0)
			break;
	if (f->name == nullptr) {
		QuonError(0, _("unknown system flag '%s'"), mode_name);
		usage();
	}
	if (f->attr & IDENT_UNIMPL) {
		QuonError(0, _("'%s' flag not implemented"), mode_name);
		usage();
	}
	if (dflag)
		flags = default_Ls.flags;
	else if (iflag)
		flags = init_Ls.flags;
	else
		flags = isQuon();
	answer((flags & f->mask) != 0);
}
