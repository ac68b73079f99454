/*
 * A sim root and a fake control-group tree for the scheduler daemon: tulmd
 * run on both, once or serving while a test takes its steps, and the
 * settings and the limits database that its runs read.
 */
#ifndef TULM_TEST_CGSIM_H
#define TULM_TEST_CGSIM_H

#include <functional>
#include <string>
#include <vector>

#include "cgtree.h"
#include "sim.h"

namespace tulmtest {

/* Every kind of mount, by the name that traces and command lines give. */
inline constexpr struct CgKindRow {
	CgKind kind;
	const char *name;
} CG_KINDS[] = {
	{ CgKind::V2,          "v2" },
	{ CgKind::V1Separate,  "v1-separate" },
	{ CgKind::V1Comounted, "v1-comounted" },
	{ CgKind::V1Hybrid,    "v1-hybrid" },
};

/* The users of every sim root, and owners of the lnodes of groups. */
extern const char CGSIM_PASSWD[];

struct CgSim {
	SimRoot sim;
	CgFake tree;

	CgSim(CgKind kind, bool systemd, const char *passwd = CGSIM_PASSWD);

	/* tulmd on the root and the tree: by default one run. */
	Result tulmd(const std::vector<std::string> &args = { "--once" })
	    const;
	/*
	 * tulmd serving while steps are taken, then ended by SIGTERM: what it
	 * printed and its status.  steps returning early ends it all the same.
	 */
	Result serve(const std::function<void(void)> &steps) const;
	/* The runs that the state counts: 0 without a state. */
	unsigned long runs() const;
	/* Waits for the state to count n runs; false after a minute. */
	bool wait_runs(unsigned long n) const;

	/* tulmadm set with operands, asserting success. */
	void set(const std::string &operands) const;
	/* The limits database's text, opened when it was not. */
	void database(const std::string &text) const;
};

} // namespace tulmtest

#endif
