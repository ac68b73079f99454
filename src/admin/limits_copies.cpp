/*
 * The kernel's initial structure and the defaults built from it, the two
 * copies beside the current one that the library loads.
 */
#include "tulmadm.h"

#include <cerrno>
#include <cstdint>
#include <pwd.h>

#include "idents.h"
#include "liblim.h"

/*
 * Reads the initial structure into init_Ls and builds the defaults in dst:
 * every implemented mode on, installed, and the default lnode owners where
 * those users exist.
 */
void
initialize_default_Ls(KernelLimits *dst)
{
	uint32_t scratch = 0;
	struct passwd *pw;

	if (limits(LIM_CMD_INITIAL, reinterpret_cast<uintptr_t>(&scratch),
		&init_Ls) != 0) {
		int e = errno;
		QuonError(1, _("Can't set kernel limits structure.  "
		    "Reason: %s"), limsysmess(LIM_CMD_SETLIMITS, e));
	}
	*dst = init_Ls;
	for (const FlagIdent *f = fidents; f->name != nullptr; f++)
		if (!(f->attr & IDENT_UNIMPL))
			dst->flags |= f->mask;
	dst->flags |= LIM_FLAG_INSTALLED;
	if ((pw = getpwnam(default_idle)) != nullptr)
		dst->idle_uid = pw->pw_uid;
	if ((pw = getpwnam(default_lost)) != nullptr)
		dst->lost_uid = pw->pw_uid;
}
