/*
 * What the parts of tulmadm share across their folders: the command-line
 * state, the three copies of the kernel structure, the handlers the driver
 * calls directly, and the report.
 */
#ifndef TULM_TULMADM_H
#define TULM_TULMADM_H

#include <cstdint>
#include <sys/types.h>

#include "kernel_limits.h"
#include "lim_internal.h"

/* Marks a text for the catalogue where it is translated later, by gettext. */
#define N_(s) s

/*
 * Defined in the globals of the program (src/admin/globals.cpp), beside the
 * five of liblim.h.  The command line, set by option parsing alone:
 */
extern int dflag;
extern int nflag; /* check only: no kernel call changes anything */
extern int iflag;
extern int verbose;
extern int revealed;
extern const char *filename;
/* The initial structure, the defaults built from it, their lnode owners. */
extern KernelLimits init_Ls;
extern KernelLimits default_Ls;
extern const char *default_idle;
extern const char *default_lost;

/* Reads init_Ls from the kernel and builds the defaults in dst (driver). */
void initialize_default_Ls(KernelLimits *dst);

/* Settings: the parser, and the handlers and state the driver reads. */
extern const char *default_filename;
extern uid_t lostuid;
extern int lostuid_changed;
extern uid_t idleuid;
extern int idleuid_changed;
extern int fo_changed;
void process_p_arg(char *arg);
/* The items of a file, "-" for standard input, applied as one operand. */
void process_items_file(const char *path);
/*
 * limits() for the calls that change the kernel, limCheck() in their
 * place under -n: the same result and errno, and nothing changed.
 */
int kernel_call(int cmd, uintptr_t value, void *address);
void File(void *target, const void *fallback, const char *value,
    const char *name);
void Lost(void *target, const void *fallback, const char *value,
    const char *name);
void Idle(void *target, const void *fallback, const char *value,
    const char *name);

/* The report. */
void show_status(void);
/*
 * The settable state as the items that set it.  Returns 0, or -1 with
 * nothing written when the kernel's database record, which the current
 * structure's items need, cannot be read (the library has warned).
 */
int show_items(void);

/*
 * The structure as one JSON object on standard output.  Returns 0, or -1
 * with nothing written when the kernel's database record cannot be read
 * (the library has warned).
 */
int show_json(void);

#endif
