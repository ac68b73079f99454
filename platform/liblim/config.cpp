/*
 * The system configuration etc/limconf: its reader, the entries it hands out
 * in file order, the string table and the header's default-flags word.
 */
#include "liblim.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lim_internal.h"
#include "lim_sim.h"
#include "liblim_int.h"

// Turns the configuration text into an entry array, a string table and a header block that
// programs reach through limNext, _Lstring and _Lheader. A read gathers everything in a Parse,
// line by line through the keyword table, and install() then swaps the result in as a whole. The
// first bad line ends the read, and a failed read leaves an empty configuration rather than the
// previous one. Entries and strings handed out earlier are freed by the next read, so callers must
// not keep them across limReadConfig.
constexpr std::size_t MAX_CONFIG_BYTES = 1 << 20;
// Keeps every name's offset and length within the 16-bit fields of ConfigEntry.
constexpr std::size_t MAX_STRINGS = 65535;
constexpr int MAX_FIELDS = 6;

/* What the library hands out; replaced whole by every successful read. */
static ConfigEntry *entries;
static uint32_t nentries;
static unsigned char *header;
static char *strings;
// Set by failed reads too, so limRewind does not retry a file that could not be read.
static bool config_tried;

struct Parse {
	const char *file;
	unsigned line;
	ConfigEntry *entries;
	uint32_t nentries;
	char *strings;
	std::size_t nstrings;
	uint32_t default_flags;
	// 0 means that no accrue line was seen; accrue_range starts at 1, so the two cannot be
	// confused.
	uint32_t accrue;
	bool quiet;
};

// The index of a word is its stored code, inherit 0 to group 3, which fits the two bits a slot has
// in the default-flags word.
static const char *const default_codes[] = {
	"inherit", "set", "clear", "group", nullptr,
};

/* The file's numbers: decimal, all of the field, no sign or blank. */
static constexpr LimIntRule accrue_range = { 10, 0, 1, UINT32_MAX };
static constexpr LimIntRule byte_range = { 10, 0, 0, 255 };
static constexpr LimIntRule type_range = { 10, 0, 0, 65535 };

// Appends an entry and its NUL-terminated name. Offsets count the NULs: after a first name of 3
// bytes the next one starts at 4. The string block has its full size from the start, so only the
// entry array can move.
static int
add_entry(Parse *p, const char *name, uint16_t type)
{
	std::size_t len = strlen(name);
	ConfigEntry *e;

	if (p->nstrings + len + 1 > MAX_STRINGS) {
		if (!p->quiet)
			QuonError(0, D_(lim_domain(),
			    "%s:%u: names take more than %zu bytes in all"),
			    p->file, p->line, MAX_STRINGS);
		return -1;
	}
	e = static_cast<ConfigEntry *>(realloc(p->entries,
	    (p->nentries + 1) * sizeof *e));
	if (e == nullptr)
		QuonError(1, "%s", D_(lim_domain(), "out of memory"));
	p->entries = e;
	e += p->nentries++;
	memset(e, 0, sizeof *e);
	e->name_offset = static_cast<uint16_t>(p->nstrings);
	e->name_len = static_cast<uint16_t>(len);
	e->line = p->line;
	e->type = type;
	memcpy(p->strings + p->nstrings, name, len + 1);
	p->nstrings += len + 1;
	return 0;
}

static int
parse_accrue(Parse *p, char **f)
{
	unsigned long long v;

	if (limScanInteger(f[1], &accrue_range, &v) < 0) {
		if (!p->quiet)
			QuonError(0, D_(lim_domain(),
			    "%s:%u: accrual quantum must be a number from 1 "
			    "to 4294967295: %s"), p->file, p->line, f[1]);
		return -1;
	}
	p->accrue = static_cast<uint32_t>(v);
	return 0;
}

static int
parse_flag(Parse *p, char **f)
{
	unsigned long long slot, word = 0;
	unsigned code;

	// f[4] is null when the line has four fields, and word then stays 0.
	if (limScanInteger(f[2], &byte_range, &slot) < 0 ||
	    (f[4] != nullptr && limScanInteger(f[4], &byte_range, &word) < 0)) {
		if (!p->quiet)
			QuonError(0, D_(lim_domain(),
			    "%s:%u: flag slot and word must be numbers from 0 "
			    "to 255"), p->file, p->line);
		return -1;
	}
	for (code = 0; default_codes[code] != nullptr; code++)
		if (strcmp(default_codes[code], f[3]) == 0)
			break;
	if (default_codes[code] == nullptr) {
		if (!p->quiet)
			QuonError(0, D_(lim_domain(),
			    "%s:%u: flag default '%s' is not inherit, set, "
			    "clear or group"), p->file, p->line, f[3]);
		return -1;
	}
	if (add_entry(p, f[1], LIM_ENTRY_FLAG) < 0)
		return -1;
	// add_entry has just made this entry the last one; it is addressed through p->entries because
	// the realloc may have moved the array.
	p->entries[p->nentries - 1].flag_slot = static_cast<uint8_t>(slot);
	p->entries[p->nentries - 1].flag_word = static_cast<uint8_t>(word);
	p->entries[p->nentries - 1].default_code = code;
	// Only word 0 has a place in the header, and 16 slots of two bits fill its 32 bits. Slot 3
	// with group gives 3 << 6, or 0xc0.
	if (word == 0 && slot < 16)
		p->default_flags |= code << (2 * slot);
	return 0;
}

static int
parse_attr(Parse *p, char **f)
{
	unsigned long long type;

	if (limScanInteger(f[2], &type_range, &type) < 0) {
		if (!p->quiet)
			QuonError(0, D_(lim_domain(),
			    "%s:%u: attribute type must be a number from 0 to "
			    "65535: %s"), p->file, p->line, f[2]);
		return -1;
	}
	return add_entry(p, f[1], static_cast<uint16_t>(type));
}

static const struct Keyword {
	const char *word;
	int min_fields; /* the keyword included */
	int max_fields;
	int (*parse)(Parse *, char **);
} keywords[] = {
/*	  word      min  max  parse */
	{ "accrue", 2,   2,   parse_accrue },
	{ "flag",   4,   5,   parse_flag },
	{ "attr",   3,   3,   parse_attr },
	{ nullptr,  0,   0,   nullptr },
};

static int
parse_line(Parse *p, char *line)
{
	// The spare, zeroed element leaves a null after the last field, which parse_flag relies on for
	// its optional word.
	char *f[MAX_FIELDS + 1] = {};
	char *save = nullptr, *hash = strchr(line, '#');
	int n = 0;
	const Keyword *k;

	if (hash != nullptr)
		*hash = '\0';
	for (char *t = strtok_r(line, " \t\r\f\v", &save); t != nullptr;
	     t = strtok_r(nullptr, " \t\r\f\v", &save))
		if (n < MAX_FIELDS)
			f[n++] = t;
		else
			n = MAX_FIELDS + 1;
	// Blank and comment-only lines are accepted, as is the empty piece after a final newline.
	if (n == 0)
		return 0;
	for (k = keywords; k->word != nullptr; k++)
		if (strcmp(k->word, f[0]) == 0)
			break;
	if (k->word == nullptr) {
		if (!p->quiet)
			QuonError(0, D_(lim_domain(),
			    "%s:%u: unknown keyword '%s'"), p->file, p->line,
			    f[0]);
		return -1;
	}
	// A line with more than MAX_FIELDS words arrives here with n at 7, above every keyword's
	// maximum. Past this check the parsers can use their required fields without testing for null.
	if (n < k->min_fields || n > k->max_fields) {
		if (!p->quiet)
			QuonError(0, D_(lim_domain(),
			    "%s:%u: wrong number of fields for '%s'"), p->file,
			    p->line, f[0]);
		return -1;
	}
	return k->parse(p, f);
}

/* Installs what a parse produced (or, after a failure, nothing). */
static void
install(Parse *p, bool ok)
{
	free(entries);
	free(strings);
	free(header);
	header = static_cast<unsigned char *>(QUON_must_malloc(LIM_HEADER_SIZE));
	memset(header, 0, LIM_HEADER_SIZE);
	if (ok) {
		entries = p->entries;
		nentries = p->nentries;
		strings = p->strings;
		memcpy(header + LIM_HEADER_DEFAULT_FLAGS, &p->default_flags,
		    sizeof p->default_flags);
		// Without an accrue line the quantum keeps the value it had, as it does after a failed
		// read.
		if (p->accrue != 0)
			limAccrueQuant = p->accrue;
	} else {
		free(p->entries);
		free(p->strings);
		entries = nullptr;
		nentries = 0;
		// An empty string rather than null, so _Lstring can be read after a failed load.
		strings = static_cast<char *>(QUON_must_malloc(1));
		*strings = '\0';
	}
	_Lheader = header;
	_Lstring = strings;
}

static int
read_config(bool quiet)
{
	char *path = limSimPath(LIM_SIM_CONFIG);
	// One byte over the limit: a read that fills it shows the file is too large, and a file of
	// exactly the limit still has room for its NUL.
	char *text = static_cast<char *>(QUON_must_malloc(MAX_CONFIG_BYTES + 1));
	Parse p{};
	ssize_t n;
	int e = lim_fault(LIM_CALL_CONFIG), rc = 0;

	config_tried = true;
	p.file = path;
	p.quiet = quiet;
	if (e != 0) {
		errno = e;
		n = -1;
	} else
		n = limSimReadFile(LIM_SIM_CONFIG, text, MAX_CONFIG_BYTES + 1);
	if (n < 0 || static_cast<std::size_t>(n) > MAX_CONFIG_BYTES) {
		if (!quiet && n < 0)
			QuonError(0, "%s: %s", path, strerror(errno));
		else if (!quiet)
			QuonError(0, D_(lim_domain(), "%s: file too large"),
			    path);
		rc = -1;
	} else if (memchr(text, '\0', static_cast<std::size_t>(n)) != nullptr) {
		if (!quiet)
			QuonError(0, D_(lim_domain(), "%s: holds a NUL byte"),
			    path);
		rc = -1;
	} else {
		char *next;
		text[n] = '\0';
		p.strings = static_cast<char *>(QUON_must_malloc(MAX_STRINGS));
		/* lines are cut by hand: strtok_r would merge empty lines and
		 * lose the line count */
		for (char *line = text; rc == 0 && line != nullptr; line = next) {
			next = strchr(line, '\n');
			if (next != nullptr)
				*next++ = '\0';
			p.line++;
			rc = parse_line(&p, line);
		}
	}
	// Runs on failure as well; p.entries and p.strings are then null or partly filled, and
	// install() frees them.
	install(&p, rc == 0);
	free(text);
	free(path);
	return rc;
}

/*
 * The flags of limReadConfig and limRewind are the interface's room for
 * variants of the read; this system has none, so they are not looked at.
 */
int
limReadConfig(int)
{
	return read_config(false);
}

/* Loads the configuration quietly if nothing has read it yet. */
void
limRewind(LimCursor *cursor, int)
{
	// Quiet, since the caller did not ask for a read; after a failure limNext simply finds no
	// entries.
	if (!config_tried)
		read_config(true);
	cursor->next = 0;
}

ConfigEntry *
limNext(LimCursor *cursor)
{
	if (cursor->next >= nentries)
		return nullptr;
	// Points into the library's own array, so the caller must not free it.
	return &entries[cursor->next++];
}
