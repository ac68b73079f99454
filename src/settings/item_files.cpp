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
 * Cuts line to its items: a carriage return before the newline goes, so
 * that files with CR LF line ends read as others, and the comment goes.  A
 * carriage return left in them would hide in the message about its item,
 * so it is refused where it stands.
 */
static void
cut_to_items(char *line, bool newline)
{
	size_t n = strlen(line);
	const char *cr;

	if (newline && n > 0 && line[n - 1] == '\r')
		line[n - 1] = '\0';
	line[strcspn(line, "#")] = '\0';
	if ((cr = strchr(line, '\r')) != nullptr)
		QuonError(1, _("Carriage return inside the line, at byte %zu"),
		    static_cast<size_t>(cr - line) + 1);
}

/*
 * Not empty, which asks for the default; nothing that ends the line or
 * the item or starts a comment, and no carriage return, which
 * cut_to_items refuses; no blank at the end, which the parser trims.
 * Blanks inside and at the start stay, and so does '=': the value runs
 * from the first '=' of its item.
 */
bool
item_value_reads_back(const char *value)
{
	size_t n = strlen(value);

	return n > 0 && strpbrk(value, "\n#:\r") == nullptr &&
	    strchr(BLANKS, value[n - 1]) == nullptr;
}

/*
 * Reads the file at path, or standard input for "-", with the module's
 * line reader, each line cut to its items.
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
		/* at the end of input the last line had no newline */
		cut_to_items(line, !feof(f));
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
