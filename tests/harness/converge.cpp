/*
 * The closed loop of converge.h: the root and tree of a scenario, and per
 * run the daemon's weights read back, the CPU divided by them, and each
 * user's cumulative usage advanced by what it got.
 */
#include "converge.h"

#include <cmath>

#include "cgsim.h"
#include "contend.h"

namespace tulmtest {

namespace {

std::size_t
user_count(const Scenario &s)
{
	std::size_t n = 0;

	while (n < CONVERGE_USERS && s.users[n].name != nullptr)
		n++;
	return n;
}

/* The run at which user u's group appears. */
std::size_t
arrival(const ConvergeUser &u, const ConvergeSetup &setup)
{
	return static_cast<std::size_t>(u.arrives * setup.half_life);
}

/* What a group's files say of it: its weight, and cpu.idle on v2. */
ContendUser
contender(const CgFake &tree, uint32_t uid, unsigned busy)
{
	ContendUser c{};
	long w = tree.weight(uid);

	c.weight = w > 0 ? static_cast<uint32_t>(w) : 0;
	c.idle = tree.kind == CgKind::V2 && tree.read(uid, "cpu.idle") ==
	    "1\n";
	c.busy = busy;
	return c;
}

} // namespace

ConvergeTrace
converge(const Scenario &s, const ConvergeSetup &setup)
{
	CgSim sim(setup.kind, setup.systemd);
	const std::size_t n = user_count(s);
	const auto runs = static_cast<std::size_t>(s.half_lives *
	    setup.half_life);
	std::array<uint64_t, CONVERGE_USERS> usec{};
	ConvergeTrace t{ n, {}, "" };

	/* the factor of a half-life of that many deltas */
	sim.set("delta=" + std::to_string(setup.delta) + ":usagedecay=" +
	    std::to_string(setup.delta * static_cast<unsigned>(
	    setup.half_life)) + "s");
	if (s.database != nullptr)
		sim.database(s.database);
	for (std::size_t run = 0; run < runs; run++) {
		std::array<ContendUser, CONVERGE_USERS> cpu{};

		for (std::size_t i = 0; i < n; i++)
			if (arrival(s.users[i], setup) == run) {
				sim.tree.add_user(s.users[i].uid);
				sim.tree.set_populated(s.users[i].uid, true);
			}
		Result r = sim.tulmd();
		if (r.status != 0 || !r.err.empty()) {
			t.error = "run " + std::to_string(run) + ": status " +
			    std::to_string(r.status) + ": " + r.err;
			return t;
		}
		for (std::size_t i = 0; i < n; i++)
			if (run >= arrival(s.users[i], setup))
				cpu[i] = contender(sim.tree, s.users[i].uid,
				    s.users[i].busy);
		contend(cpu.data(), n, setup.cores, setup.delta);
		t.cpu.emplace_back();
		for (std::size_t i = 0; i < n; i++) {
			t.cpu.back()[i] = cpu[i].cpu_seconds;
			if (cpu[i].busy == 0)
				continue;
			usec[i] += static_cast<uint64_t>(llround(
			    cpu[i].cpu_seconds * 1e6));
			sim.tree.set_usage(s.users[i].uid, usec[i], 0);
		}
	}
	return t;
}

double
cpu_part(const ConvergeTrace &t, std::size_t i, std::size_t from,
    std::size_t to)
{
	double mine = 0, all = 0;

	for (std::size_t run = from; run < to && run < t.cpu.size(); run++)
		for (std::size_t j = 0; j < t.users; j++) {
			all += t.cpu[run][j];
			if (j == i)
				mine += t.cpu[run][j];
		}
	return all > 0 ? mine / all : 0;
}

} // namespace tulmtest
