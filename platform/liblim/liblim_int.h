/*
 * Declarations shared by the files of the limits library only.
 */
#ifndef TULM_LIBLIM_INT_H
#define TULM_LIBLIM_INT_H

#include <cstring>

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

/*
 * The errno injected by kernel/faults into the call cmd (LIM_CMD_*,
 * LIM_CALL_LOAD or LIM_CALL_CONFIG), or 0.
 */
int lim_fault(int cmd);

/* The name of the call cmd in kernel/faults, or null for no call. */
const char *lim_call_name(int cmd);

/* The row of a table ended by a null name whose name is name, or null. */
template <typename Row>
const Row *
lim_row_by_name(const Row *table, const char *name)
{
	for (const Row *r = table; r->name != nullptr; r++)
		if (strcmp(r->name, name) == 0)
			return r;
	return nullptr;
}

#endif
