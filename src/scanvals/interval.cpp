// placeholder until the scanning module lands
#include "scanvals.h"
namespace scanvals {
int
scaninterval(const char *, int *s)
{
	*s = 0;
	return -1;
}
void
scaninterval_Usage(const char *)
{
}
}
