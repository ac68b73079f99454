/*
 * The write back to the kernel at the end of `set`: the idle lnode, the lost
 * lnode, then the whole structure.
 */
#include "admin.h"

#include <cerrno>

#include "liblim.h"
#include "tulmadm.h"

/* Hands uid to the kernel; the report then shows the owner in force. */
static int
set_lnode(int cmd, uid_t uid, uint32_t *owner)
{
	if (kernel_call(cmd, uid, nullptr) == -1)
		return -1;
	*owner = uid;
	return 0;
}

void
commit_changes(void)
{
	int e;

	if (fo_changed == 0 && filename != nullptr)
		QuonError(0, _("\"-f %s\" option ignored"), filename);
	if (idleuid_changed && set_lnode(LIM_CMD_IDLE, idleuid,
		&Ls.idle_uid) == -1) {
		e = errno;
		QuonError(1, _("Can't set idle lnode.\nReason: %s"),
		    limsysmess(LIM_CMD_IDLE, e));
	}
	if (lostuid_changed && set_lnode(LIM_CMD_LOST, lostuid,
		&Ls.lost_uid) == -1) {
		e = errno;
		QuonError(1, _("Can't set lost lnode\nReason: %s"),
		    limsysmess(LIM_CMD_LOST, e));
	}
	/*
	 * Written even when the database was closed in this run: the kernel
	 * keeps its own fileopen bit, and skipping the write would drop every
	 * other change of the run.
	 */
	if (kernel_call(LIM_CMD_SETLIMITS, 0, &Ls) == -1) {
		e = errno;
		QuonError(1, _("Can't set kernel limits structure.  "
		    "Reason: %s"), limsysmess(LIM_CMD_SETLIMITS, e));
	}
}
