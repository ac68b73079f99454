/*
 * The limits library: the kernel's limits call, the system configuration,
 * diagnostics and the multibyte text helpers every command of the system uses.
 * The interface is C; the program defines the globals listed below.
 */
#ifndef TULM_LIBLIM_H
#define TULM_LIBLIM_H

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <libintl.h>

#include "kernel_limits.h"

/* Command codes of limits(). */
enum : int {
	LIM_CMD_DATABASE = 116, /* open (path) or close (null) the database */
	LIM_CMD_SETLIMITS = 124, /* write the whole structure */
	LIM_CMD_IDLE = 130, /* give the idle lnode to a uid */
	LIM_CMD_LOST = 135, /* give the lost lnode to a uid */
	LIM_CMD_INITIAL = 145, /* read the initial structure */
};

/* Configuration entry types and the header's default-flags word. */
constexpr uint16_t LIM_ENTRY_FLAG = 4033;
constexpr std::size_t LIM_HEADER_SIZE = 192;
constexpr std::size_t LIM_HEADER_DEFAULT_FLAGS = 188;

/* Kinds of the structure's fields, as stored big-endian by the kernel. */
enum LimFieldKind : uint8_t {
	LIM_U16,
	LIM_S16,
	LIM_U32,
	LIM_U64,
	LIM_F64,
};

/* A named field of KernelLimits, at the same offset in memory and kernel. */
struct LimField {
	const char *name;
	uint16_t offset;
	LimFieldKind kind;
};

/* One row of a label array, translated and measured by the library. */
struct TransLabel {
	const char *msgid;
	uint32_t msgid_len;
	char *trans;
	uint32_t trans_len;
};

/* One entry of the system configuration, as limNext() hands it out. */
struct ConfigEntry {
	uint16_t name_offset; /* into _Lstring */
	uint16_t name_len;
	uint32_t line;	  /* line of the configuration file */
	uint32_t default_code; /* flag entries: inherit 0 .. group 3 */
	uint32_t reserved_12;
	uint16_t type;
	uint16_t reserved_18;
	uint8_t flag_word;
	uint8_t flag_slot;
	uint16_t reserved_22;
};
static_assert(offsetof(ConfigEntry, name_offset) == 0);
static_assert(offsetof(ConfigEntry, type) == 16);
static_assert(offsetof(ConfigEntry, flag_word) == 20);
static_assert(offsetof(ConfigEntry, flag_slot) == 21);

/* The caller's cursor over the configuration entries. */
struct LimCursor {
	uint32_t next;
};

extern "C" {

/* Owned by the program, reached by name. */
extern KernelLimits Ls;
extern const char *Myname;
extern unsigned char *_Lheader;
extern char *_Lstring;
extern uint32_t limAccrueQuant;

/*
 * Defines the five globals above, for a program that needs them only
 * because the library reaches them: write LIM_PROGRAM_GLOBALS; once.
 */
#define LIM_PROGRAM_GLOBALS \
	KernelLimits Ls; \
	char *Myname; \
	unsigned char *_Lheader; \
	char *_Lstring; \
	uint32_t limAccrueQuant = 1

/* Owned by the library. */
extern const uint64_t QUON_MAXUHUGE;
/*
 * Every named field of KernelLimits in offset order, reserved spans left
 * out, ended by a row with a null name.
 */
extern const LimField limFields[];
/*
 * Null, or what a fatal QuonError calls in place of exit(2): a harness that
 * runs many inputs in one process unwinds from it and never returns.
 */
extern void (*QuonFatalHook)(void);

int limits(int cmd, uintptr_t value, void *address);
/*
 * What limits() would return for the same arguments, with its errno, but
 * without any change: no file written or created, no journal line, no
 * lock taken, nothing filled in at address.  Foreseen are the injected
 * faults, the write access that changing calls need, the database path's
 * lookup and access (116), the uid range (130, 135) and the load of the
 * current or initial structure.  A change can still fail where the check
 * passed: for want of space, or when the state changes in between.
 */
int limCheck(int cmd, uintptr_t value, void *address);
const char *limsysmess(int cmd, int err);
/*
 * Loads the kernel's current structure into Ls and returns its flags word,
 * with errno 0.  Returns 0 in two cases a caller can tell apart by errno:
 * the system is absent (errno 0), or its structure is there but could not
 * be read or is damaged (errno the cause, after a warning through
 * QuonError naming the file and the cause).
 */
uint32_t isQuon(void);
/*
 * The path of the database the kernel has open, as its opener gave it, in
 * a new block the caller frees.  Null when none is open (errno 0), or when
 * the kernel's record of it cannot be read (errno the cause, after a
 * warning through QuonError naming the record and the cause).
 */
char *limDatabasePath(void);
void QuonSetMyname(const char *name);
void QuonError(int fatal, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
int limReadConfig(int flags);
void limRewind(LimCursor *cursor, int flags);
ConfigEntry *limNext(LimCursor *cursor);
int Units(int key);
void *QUON_must_malloc(std::size_t n);

wchar_t *new_wcs(const char *text);
int wstostr(char *buf, std::size_t size, const wchar_t *wcs);
void wcs_towlower(wchar_t *wcs);
int mbs_width(const char *text);
const char *mbs_just(const char *text, int width, int mode);
int trans_and_set_lengths_array(TransLabel *array);

/*
 * QuonError for formats that number their arguments (%1$s): POSIX printf has
 * them, but the pedantic format check refuses them outright.
 */
#define QuonErrorNumbered(...)                                            \
	do {                                                              \
		_Pragma("GCC diagnostic push")                            \
		_Pragma("GCC diagnostic ignored \"-Wformat\"")            \
		QuonError(__VA_ARGS__);                                   \
		_Pragma("GCC diagnostic pop")                             \
	} while (0)

/* Where the message catalogues of this installation live. */
const char *limLocaleDir(void);

/*
 * A command's start-up: every locale category from the environment, or,
 * when that fails, a warning on standard error and the C locale; the domain
 * bound to this installation's catalogues and selected; Myname the part of
 * argv[0] after its last "/", or fallback when there is no such word or it
 * is empty; registered with QuonSetMyname when register_name is true.  At
 * exit standard output is flushed, and a write error there is a message
 * and status 2.
 */
void limStartup(int argc, char **argv, const char *domain,
    const char *fallback, bool register_name);

/* Whether the messages locale is C: gettext gives every text back as is. */
extern bool limCMessages;

/*
 * Whether no text of the domain limStartup selected is translated: the
 * messages locale is C, or no catalogue of that domain was found for it.
 */
extern bool limPlainMessages;

/* Whether no text of domain is translated, as far as the library knows. */
bool limPlainDomain(const char *domain);

/* Binds a domain to this installation's catalogues, unless messages are C. */
void limBindTextDomain(const char *domain);
}

/*
 * gettext and dgettext, at once where they can only give the text back:
 * the library would search its tables for every text to find nothing.
 * Formats stay checked through them, as through gettext.
 */
[[gnu::format_arg(1)]] inline char *
limGettext(const char *msgid)
{
	return limPlainMessages ? const_cast<char *>(msgid) : gettext(msgid);
}

[[gnu::format_arg(2)]] inline char *
limDgettext(const char *domain, const char *msgid)
{
	return limPlainDomain(domain) ? const_cast<char *>(msgid) :
	    dgettext(domain, msgid);
}

#define _(msgid) limGettext(msgid)
#define D_(domain, msgid) limDgettext(domain, msgid)

#endif
