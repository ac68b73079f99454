/*
 * The program's globals that liblim reaches by name, defined once for each
 * test binary of the scanning module.
 */
#include "liblim.h"

KernelLimits Ls;
char *Myname;
unsigned char *_Lheader;
char *_Lstring;
uint32_t limAccrueQuant = 1;
