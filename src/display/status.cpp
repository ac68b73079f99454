// placeholder until the report lands
#include "tulmadm.h"
void
show_status(void)
{
}
