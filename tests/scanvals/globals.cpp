/*
 * The program's globals that liblim reaches by name, defined once for each
 * test binary of the scanning module.
 */
#include "lim_internal.h"

LIM_PROGRAM_GLOBALS;
