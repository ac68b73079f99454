/*
 * Declarations shared by the files of the limits library only.
 */
#ifndef TULM_LIBLIM_INT_H
#define TULM_LIBLIM_INT_H

#include "kernel_limits.h"

/* The library's own message domain, bound on first use. */
const char *lim_domain(void);

/* Opens a database path inside the sim root; -1 with errno on failure. */
int lim_open_in_root(const char *path);

/*
 * limSimLoad that also tells the size of a file of the wrong size (-1 when
 * the read itself failed).
 */
int lim_load(int initial, KernelLimits *dst, long long *found);

/* The errno injected for a call by kernel/faults, or 0. */
int lim_fault(const char *call);

#endif
