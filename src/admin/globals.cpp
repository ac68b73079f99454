/*
 * The program's globals: those the limits library reaches by name, and the
 * command-line state that the driver's option parsing alone sets and the
 * settings and the report read afterwards.  Ls is with its copies.
 */
#include "liblim.h"
#include "tulmadm.h"

const char *Myname;
unsigned char *_Lheader;
char *_Lstring;
uint32_t limAccrueQuant = 1;

int dflag;
int nflag;
int iflag;
int verbose;
int revealed;
char *filename;
