/*
 * The limits library: the kernel's limits call, the system configuration,
 * diagnostics, bounded integers and the multibyte text helpers every
 * command of the system uses.  A C header: C11 and C++ compilers both take
 * it.  A program that links the library defines the five globals below.
 */
#ifndef TULM_LIBLIM_H
#define TULM_LIBLIM_H

#include <stddef.h>
#include <stdint.h>

#include "kernel_limits.h"

#if defined(__GNUC__)
#define LIM_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define LIM_PRINTF(fmt, args)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Command codes of limits(). */
enum {
	LIM_CMD_DATABASE = 116, /* open (path) or close (null) the database */
	LIM_CMD_SETLIMITS = 124, /* write the whole structure */
	LIM_CMD_IDLE = 130, /* give the idle lnode to a uid */
	LIM_CMD_LOST = 135, /* give the lost lnode to a uid */
	LIM_CMD_INITIAL = 145, /* read the initial structure */
};

/* Configuration entry types and the header's default-flags word. */
enum {
	LIM_ENTRY_FLAG = 4033,
	LIM_HEADER_SIZE = 192,
	LIM_HEADER_DEFAULT_FLAGS = 188,
};

/* Kinds of the structure's fields, as stored big-endian by the kernel. */
typedef enum LimFieldKind {
	LIM_U16,
	LIM_S16,
	LIM_U32,
	LIM_U64,
	LIM_F64,
} LimFieldKind;

/* A named field of KernelLimits, at the same offset in memory and kernel. */
typedef struct LimField {
	const char *name;
	uint16_t offset;
	LimFieldKind kind;
} LimField;

/* One row of a label array, translated and measured by the library. */
typedef struct TransLabel {
	const char *msgid;
	uint32_t msgid_len;
	char *trans;
	uint32_t trans_len;
} TransLabel;

/* One entry of the system configuration, as limNext() hands it out. */
typedef struct ConfigEntry {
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
} ConfigEntry;
LIM_STATIC_ASSERT(offsetof(ConfigEntry, name_offset) == 0);
LIM_STATIC_ASSERT(offsetof(ConfigEntry, type) == 16);
LIM_STATIC_ASSERT(offsetof(ConfigEntry, flag_word) == 20);
LIM_STATIC_ASSERT(offsetof(ConfigEntry, flag_slot) == 21);

/* The caller's cursor over the configuration entries. */
typedef struct LimCursor {
	uint32_t next;
} LimCursor;

/*
 * Defined by the program, reached by the library by name.  The library
 * points _Lheader (LIM_HEADER_SIZE bytes, the default-flags word a native
 * uint32_t at LIM_HEADER_DEFAULT_FLAGS) and _Lstring at blocks it owns;
 * limAccrueQuant starts at 1 in the program's definition.
 */
extern KernelLimits Ls;
extern const char *Myname;
extern unsigned char *_Lheader;
extern char *_Lstring;
extern uint32_t limAccrueQuant;

/* The largest unsigned 64-bit value. */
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

/*
 * The kernel's limits call.  cmd is a LIM_CMD_* code: DATABASE with the
 * path of a database to open, or null to close it; SETLIMITS with the
 * KernelLimits to store; IDLE and LOST with a uid in value; INITIAL with
 * the KernelLimits to fill (value the address of a 32-bit scratch word,
 * left as it is).  Returns 0, or -1 with errno: EINVAL for another cmd, a
 * uid past 32 bits or a path holding a newline, EPERM without write access
 * to the kernel, ENOENT, EACCES, EISDIR ... for a path that names no file
 * the caller may read and write, EIO for a damaged structure, or the
 * errno that the simulated kernel's faults file gives the call.  Changes
 * nothing on failure.
 */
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

/*
 * The reason text of err after command cmd failed, for "%s"; the text
 * belongs to the C library and lasts until the next call.
 */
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

/*
 * The name QuonError puts before its texts in place of Myname; the text is
 * the caller's and must outlive the use (null: Myname again).
 */
void QuonSetMyname(const char *name);

/*
 * Writes the registered name (or Myname), ": " and the printf-formatted
 * text to standard error, with a newline unless the text ends in one,
 * after flushing standard output.  With fatal 0 it returns; otherwise it
 * calls QuonFatalHook when set, else exits with status 2.
 */
void QuonError(int fatal, const char *format, ...) LIM_PRINTF(2, 3);

/*
 * Reads the system configuration afresh and points _Lheader and _Lstring
 * at what it holds; an accrue line sets limAccrueQuant.  flags is for
 * variants of the read that the system may define; pass 0.  Returns 0, or
 * -1 with no entries for a missing, unreadable or malformed file, after a
 * warning through QuonError naming the file (and the line of a malformed
 * entry).
 */
int limReadConfig(int flags);

/*
 * Puts cursor at the first configuration entry, reading the configuration
 * quietly when nothing has read it yet in this process.  flags as for
 * limReadConfig; pass 0.
 */
void limRewind(LimCursor *cursor, int flags);

/*
 * The entry at cursor, moving it on; null after the last.  The entry
 * belongs to the library and lasts until the next read of the
 * configuration.
 */
ConfigEntry *limNext(LimCursor *cursor);

/* The unit class 1 to 5 of a type word's low 12 bits (key), else 0. */
int Units(int key);

/* n bytes (one at least) that the caller frees; no memory is fatal. */
void *QUON_must_malloc(size_t n);

/* What limScanInteger admits besides the digits of the base. */
enum {
	LIM_INT_BLANKS = 0x01, /* leading white space, as isspace() has it */
	LIM_INT_PLUS = 0x02,   /* a leading "+" */
	LIM_INT_MINUS = 0x04,  /* a leading "-" */
	LIM_INT_SIGN = LIM_INT_PLUS | LIM_INT_MINUS,
	LIM_INT_CLAMP = 0x08,  /* a number past a bound reads as that bound */
};

/* How limScanInteger reads a number, and its bounds. */
typedef struct LimIntRule {
	int base;	       /* 2 to 36, or 0: "0x" hexadecimal, "0" octal */
	int admits;	       /* LIM_INT_* bits */
	long long min;	       /* the smallest value */
	unsigned long long max; /* the largest */
} LimIntRule;

/*
 * Reads all of text as one integer by rule: the blanks and the sign that
 * the rule admits, then at least one digit of its base (for base 16 and 0
 * after an optional "0x" or "0X"), then nothing.  Stores the value in
 * *bits (two's complement when negative) and returns 0; returns -1 with
 * errno EINVAL for a text that is no such number (*bits untouched), or
 * ERANGE for one outside min to max, unless the rule clamps it.  Prints
 * nothing.
 */
int limScanInteger(const char *text, const LimIntRule *rule,
    unsigned long long *bits);

/*
 * A new wide copy of text that the caller frees; null for a null text or
 * one that is not valid in the locale's encoding.
 */
wchar_t *new_wcs(const char *text);

/*
 * Writes the multibyte form of wcs with its NUL into buf of size bytes.
 * Returns the bytes written, NUL included; 0 when wcs cannot be converted
 * or does not fit.
 */
int wstostr(char *buf, size_t size, const wchar_t *wcs);

/* Lower-cases wcs in place. */
void wcs_towlower(wchar_t *wcs);

/* The screen columns of text; a non-printable or invalid character is one. */
int mbs_width(const char *text);

/*
 * text padded with blanks to width columns, after it (mode 0) or before it
 * (mode 1); text itself when it is as wide already.  The padded text is
 * the library's and lasts until the next call.
 */
const char *mbs_just(const char *text, int width, int mode);

/*
 * Translates each row of array up to its null msgid in the caller's
 * current message domain and sets its widths in columns; returns the
 * widest translation.  The translations belong to the catalogue.
 */
int trans_and_set_lengths_array(TransLabel *array);

#ifdef __cplusplus
}
#endif

#endif
