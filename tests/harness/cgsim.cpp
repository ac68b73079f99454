/*
 * The root and tree of cgsim.h: the daemon run with the tree as its
 * control-group mount, and its runs counted in the state it leaves.
 */
#include "cgsim.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace tulmtest {

const char CGSIM_PASSWD[] =
    "root:x:0:0:root:/root:/bin/sh\n"
    "tulmidle:x:900:900:idle lnode:/:/bin/false\n"
    "tulmlost:x:901:901:lost lnode:/:/bin/false\n"
    "bob:x:1000:1000:Bob:/home/bob:/bin/sh\n"
    "alice:x:1001:1001:Alice:/home/alice:/bin/sh\n"
    "carol:x:1002:1002:Carol:/home/carol:/bin/sh\n"
    "dave:x:1003:1003:Dave:/home/dave:/bin/sh\n"
    "staff:x:1100:1100:the staff's lnode:/:/bin/false\n"
    "nobody:x:65534:65534:nobody:/nonexistent:/bin/false\n";

CgSim::CgSim(CgKind kind, bool systemd, const char *passwd)
    : sim(nullptr, passwd), tree(kind, systemd)
{
}

/* The options of every run: the tree as the mount. */
static RunOptions
on_tree(const CgSim &s)
{
	RunOptions opt;

	opt.env = { "TULM_CGROUP_ROOT=" + s.tree.root };
	return opt;
}

Result
CgSim::tulmd(const std::vector<std::string> &args) const
{
	return sim.tulmd(args, on_tree(*this));
}

Result
CgSim::serve(const std::function<void(void)> &steps) const
{
	RunOptions opt = on_tree(*this);

	opt.during = [&](pid_t pid) {
		steps();
		kill(pid, SIGTERM);
	};
	return sim.tulmd({}, opt);
}

unsigned long
CgSim::runs() const
{
	std::string state = sim.read("kernel/sched");
	size_t at = state.find(" runs=");

	if (at == std::string::npos || at > state.find('\n'))
		return 0;
	return strtoul(state.c_str() + at + 6, nullptr, 10);
}

bool
CgSim::wait_runs(unsigned long n) const
{
	const struct timespec pause = { 0, 10 * 1000 * 1000 };

	/* a poll, not a timing: a run comes every delta seconds */
	for (int i = 0; i < 6000; i++) {
		if (runs() >= n)
			return true;
		nanosleep(&pause, nullptr);
	}
	return false;
}

void
CgSim::set(const std::string &operands) const
{
	Result r = sim.tulmadm({ "set", operands });

	EXPECT_EQ(r.status, 0) << operands << ": " << r.err;
}

void
CgSim::database(const std::string &text) const
{
	sim.write("var/tulm/tulmDB", text);
	if (sim.read("kernel/database").empty())
		set("fileopen=y");
}

} // namespace tulmtest
