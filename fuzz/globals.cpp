/*
 * The program's globals that liblim reaches by name, for every fuzz target
 * but the one of the set argument, which has the command's own.
 */
#include "lim_internal.h"

LIM_PROGRAM_GLOBALS;
