/*
 * tulmd with more group files than it may hold descriptors: the files it
 * cannot keep open from run to run are opened for each read and write, and
 * every user is read and weighted all the same.
 */
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "cgtree.h"
#include "sim.h"

using tulmtest::CgFake;
using tulmtest::CgKind;

namespace {

constexpr uint32_t FIRST = 1000;
constexpr uint32_t USERS = 100;

TEST(TulmdDescriptors, MoreFilesThanTheLimit)
{
	/* seven descriptors a user on v2, five hundred in all */
	CgFake fake(CgKind::V2, true);
	tulmtest::SimRoot sim;
	tulmtest::RunOptions opt;
	const std::vector<std::string> argv = { "/usr/bin/prlimit",
		"--nofile=500:500", "--", tulmtest::command("tulmd"),
		"--once" };

	opt.env = { "TULM_CGROUP_ROOT=" + fake.root };
	for (uint32_t uid = FIRST; uid < FIRST + USERS; uid++) {
		fake.add_user(uid);
		fake.set_populated(uid, true);
	}
	for (uint64_t run = 1; run <= 2; run++) {
		/* each user a different usage, for weights of its own */
		for (uint32_t uid = FIRST; uid < FIRST + USERS; uid++)
			fake.set_usage(uid, run * (uid - FIRST + 1) * 10000, 0);
		tulmtest::Result r = sim.run(argv, opt);
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(r.err, "");
	}
	const std::string state = sim.read("kernel/sched");
	for (uint32_t uid = FIRST; uid < FIRST + USERS; uid++) {
		const std::string line = "\nuser " + std::to_string(uid) +
		    " have=127 ";
		const std::size_t at = state.find(line);

		ASSERT_NE(at, std::string::npos) << uid << "\n" << state;
		const std::size_t w = state.find(" weight=", at);
		EXPECT_EQ(std::stol(state.substr(w + 8)), fake.weight(uid))
		    << uid;
	}
	EXPECT_NE(fake.weight(FIRST), fake.weight(FIRST + USERS - 1));
}

} // namespace
