/*
 * The program's globals, defined once for every program of the tree: the
 * five the limits library reaches by name, the command line as option
 * parsing leaves it, and the kernel's initial structure with the defaults
 * built from it, which the settings and the report read.  All of them are
 * constant-initialised: nothing here runs at start-up.
 */
#include "liblim.h"
#include "tulmadm.h"

constinit KernelLimits Ls{};
const char *Myname;
unsigned char *_Lheader;
char *_Lstring;
uint32_t limAccrueQuant = 1;

int dflag;
int nflag;
int iflag;
int verbose;
int revealed;
const char *filename;

constinit KernelLimits init_Ls{};
constinit KernelLimits default_Ls{};
const char *default_idle = "tulmidle";
const char *default_lost = "tulmlost";
