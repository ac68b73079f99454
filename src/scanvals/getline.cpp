/*
 * The line reader: one line of any length from a stream, without its
 * newline, in a buffer that the module owns and reuses.
 */
#include "scanvals.h"

#include <cstdint>
#include <cstdlib>

#include "lim_internal.h"
#include "liblim.h"
#include "scanvals_int.h"

namespace scanvals {

/* The line buffer: only grows, and is never freed. */
static char *line_buf;
static size_t line_cap;

/* At least need bytes of buffer; no memory is fatal. */
static void
make_room(size_t need)
{
	size_t cap = line_cap != 0 ? line_cap : 1024;
	char *p;

	if (need <= line_cap)
		return;
	/* doubling keeps the cost of a long line linear */
	while (cap < need) {
		if (cap > SIZE_MAX / 2)
			QuonError(1, D_(sv_domain(), "out of memory"));
		cap *= 2;
	}
	if ((p = static_cast<char *>(realloc(line_buf, cap))) == nullptr)
		QuonError(1, D_(sv_domain(), "out of memory"));
	line_buf = p;
	line_cap = cap;
}

/*
 * The next line of stream, or null at the end of input (a read error counts
 * as the end).  An empty line is an empty text.  A NUL byte ends the text,
 * and the rest of its line is read and dropped.  The buffer is valid until
 * the next call, which may move it.
 */
char *
getline(FILE *stream)
{
	size_t len = 0;
	bool any = false, dropping = false;
	int c;

	flockfile(stream);
	while ((c = getc_unlocked(stream)) != EOF && c != '\n') {
		any = true;
		if (c == '\0')
			dropping = true;
		if (dropping)
			continue;
		if (len + 1 >= line_cap)
			make_room(len + 2);
		line_buf[len++] = static_cast<char>(c);
	}
	funlockfile(stream);
	if (c == EOF && !any)
		return nullptr;
	make_room(len + 1);
	line_buf[len] = '\0';
	return line_buf;
}

} // namespace scanvals
