/*
 * The parameter handlers the identifier tables name, and the mode setter.
 * All handlers share the ParamHandler shape; every error is fatal.
 */
#ifndef TULM_SETTINGS_HANDLERS_H
#define TULM_SETTINGS_HANDLERS_H

#include <cstdint>

#include "tulmadm.h"

#define HANDLER(h)                                                        \
	void h(void *target, const void *fallback, const char *value,     \
	    const char *name)

HANDLER(Mdouble);
HANDLER(Mu16);
HANDLER(Mu32);
HANDLER(CClick);
HANDLER(CUsageDecay);
HANDLER(CPriDecay);
HANDLER(Config);

#undef HANDLER

void Sflag(uint32_t mask, const char *value, const char *name);
void load_limconf_once(void);

#endif
