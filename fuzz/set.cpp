/*
 * The set argument through the parser and every handler it reaches, on the
 * program's copies of the structure in memory; the stub kernel takes the
 * calls.  The input is the argument as typed.
 */
#include <cstdint>
#include <cstdlib>

#include "harness.h"
#include "idents.h"
#include "liblim.h"
#include "tulmadm.h"

/* What the modes that need it read; never changes, see reset_globals. */
static const char limconf[] =
    "accrue 60\n"
    "flag flag.nologin 1 clear\n"
    "flag flag.admin 4 group\n"
    "attr cpu.limit 1\n";

/* The globals as a run of the command finds them after its start-up. */
static struct {
	KernelLimits ls;
	KernelLimits init_ls;
	KernelLimits default_ls;
	uint32_t accrue;
} start;

/*
 * Every global the parser and its handlers write, as at start-up.  The
 * handlers' guard that reads the configuration once is their own; the text
 * it reads is always the same, so whether it is read again is not seen.
 */
static void
reset_globals(void)
{
	Ls = start.ls;
	init_Ls = start.init_ls;
	default_Ls = start.default_ls;
	limAccrueQuant = start.accrue;
	dflag = 0;
	nflag = 0;
	filename = nullptr;
	lostuid = 0;
	lostuid_changed = 0;
	idleuid = 0;
	idleuid_changed = 0;
	fo_changed = 0;
}

/* The command's start-up, on the first input: tables, name, defaults. */
static void
start_up(void)
{
	stub_set_config(limconf, sizeof limconf - 1);
	translate_flag_idents(fidents);
	translate_parameter_idents(pidents);
	Myname = "tulmadm";
	QuonSetMyname(Myname);
	initialize_default_Ls(&default_Ls);
	start.ls = init_Ls;
	start.init_ls = init_Ls;
	start.default_ls = default_Ls;
	start.accrue = limAccrueQuant;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool started;
	char *arg = fuzz_text(data, size);

	if (!started)
		start_up();
	started = true;
	reset_globals();
	try {
		process_p_arg(arg);
	} catch (const FuzzFatal &) {
		/* a refusal: the command would have ended here */
	}
	free(arg);
	return 0;
}
