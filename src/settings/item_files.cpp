/*
 * set -F: the items of a file, applied as one operand would be, one or
 * more a line, with comments and blank lines, and numbers read the same
 * whatever the language.
 */
#include "handlers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "liblim.h"
#include "scanvals.h"
#include "tulmadm.h"

[[noreturn]] static void
unreadable(const char *name, int e)
{
	QuonError(1, _("Cannot read the item file %s: %s"), name, strerror(e));
	abort();
}

/*
 * Reads the file at path, or standard input for "-", with the module's
 * line reader.  A '#' starts a comment that runs to the end of its line.
 * Every message while a line's items are handled names the file and the
 * line after the program's name; numbers are read in the C locale.
 */
void
process_items_file(const char *path)
{
	bool from_stdin = strcmp(path, "-") == 0;
	const char *name = from_stdin ? _("(standard input)") : path;
	/* a stream of its own on standard input, which it reads to its end */
	FILE *f = from_stdin ? fdopen(STDIN_FILENO, "r") : fopen(path, "re");
	size_t size = strlen(Myname) + strlen(name) + 32;
	char *where, *numeric, *line;
	unsigned number = 0;
	int e;

	if (f == nullptr)
		unreadable(name, errno);
	where = static_cast<char *>(QUON_must_malloc(size));
	numeric = numbers_in_c();
	while ((line = scanvals::getline(f)) != nullptr) {
		snprintf(where, size, "%s: %s:%u", Myname, name, ++number);
		QuonSetMyname(where);
		line[strcspn(line, "#")] = '\0';
		process_item_line(line);
	}
	e = errno;
	QuonSetMyname(Myname);
	free(where);
	numbers_back(numeric);
	if (ferror(f))
		unreadable(name, e);
	fclose(f);
}
