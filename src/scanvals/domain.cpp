/*
 * The scanning module's message domain, bound once, and the copies of
 * translated texts that it keeps for the whole run.
 */
#include "scanvals_int.h"

#include <cstdlib>
#include <cstring>

#include "lim_internal.h"
#include "liblim.h"

namespace scanvals {

const char *
sv_domain(void)
{
	static const char domain[] = "TULM_scanvals";
	static bool bound;

	if (!bound) {
		limBindTextDomain(domain);
		bound = true;
	}
	return domain;
}

char *
sv_strdup(const char *text)
{
	char *p = strdup(text);

	if (p == nullptr)
		QuonError(1, D_(sv_domain(), "out of memory"));
	return p;
}

} // namespace scanvals
