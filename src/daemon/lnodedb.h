/*
 * The limits database that the kernel has open: its lnodes, one a line
 * "NAME SHARES [GROUP]", read from the file's text into a table of lines
 * that the daemon keeps until the file changes.  It never writes the file.
 */
#ifndef TULM_DAEMON_LNODEDB_H
#define TULM_DAEMON_LNODEDB_H

#include <cstdint>
#include <string_view>
#include <vector>

/* One lnode: a line of the file. */
struct LnodeLine {
	uint32_t uid;
	uint32_t shares; /* 1 to 4294967295 */
	int32_t group;	 /* index in lines of its group's line, -1 at the top */
	uint32_t line;	 /* its number in the file, from 1 */
};

struct LnodeDb {
	std::vector<LnodeLine> lines;  /* in the file's order */
	std::vector<uint32_t> by_uid;  /* indexes of lines by ascending uid */
};

/*
 * Reads text, the content of file (which the messages name).  Blank lines
 * and what follows a '#' are passed over; fields are split by blanks and
 * tabs; a CR before a line's LF (or the text's end) ends the line too.
 * NAME and GROUP are a user's name or else a numeric uid, as chown takes
 * them (a user named "1234" is that user, not uid 1234); SHARES a decimal
 * from 1 to 4294967295.  An empty text gives an empty table: every user
 * one share, flat.
 *
 * Returns 0 with *db replaced, or -1 with *db untouched after a warning
 * "FILE:LINE: ..." for each fault: a malformed line (a NUL byte, too few
 * or too many fields, bad SHARES), an unknown user, the same user on two
 * lines; and when the lines themselves are sound, a GROUP that names no
 * line and each cycle of groups, with the users in it.
 */
int lnodeParse(const char *file, std::string_view text, LnodeDb *db);

/* The index in db->lines of uid's line, or -1 when it has none. */
int lnodeFind(const LnodeDb *db, uint32_t uid);

#endif
