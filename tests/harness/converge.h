/*
 * The scheduler's loop closed through the built daemon, without a process:
 * a fake tree whose users keep processes busy, a run of tulmd --once, and
 * until the next one the CPU of the cores divided by the weights it wrote
 * (contend.h), which the next run reads back as each user's usage.  And
 * the scenarios that show what the scheduler makes of it.
 */
#ifndef TULM_TEST_CONVERGE_H
#define TULM_TEST_CONVERGE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cgtree.h"

namespace tulmtest {

constexpr std::size_t CONVERGE_USERS = 4;

/* A user of a scenario. */
struct ConvergeUser {
	const char *name;	/* of CGSIM_PASSWD; null after the last */
	uint32_t uid;
	unsigned busy;		/* processes it keeps busy, a core each */
	int arrives;		/* the half-life at which its group appears */
	double due;		/* its part of the CPU once the usage settled */
};

struct Scenario {
	const char *name;	/* one word, for command lines */
	const char *title;
	const char *database;	/* the lines; null: none open, all flat */
	ConvergeUser users[CONVERGE_USERS];
	int half_lives;		/* how long it runs */
};

/*
 * On four cores: users of equal shares coming two half-lives apart, the
 * last wanting a single core; shares 2:1, the larger coming late; a user
 * alone for ten half-lives and a newcomer; a group of two members, 2:1
 * inside it, beside a user, 1:1, the second member coming late.
 */
inline constexpr Scenario SCENARIOS[] = {
	{ "equal", "Equal shares, the last user wanting a single core",
	    nullptr,
	    { { "bob", 1000, 8, 0, 0.375 }, { "alice", 1001, 8, 2, 0.375 },
	      { "carol", 1002, 1, 4, 0.25 } }, 10 },
	{ "shares", "Shares 2:1, the user of 2 coming late", "bob 2\nalice 1\n",
	    { { "bob", 1000, 8, 3, 2.0 / 3 },
	      { "alice", 1001, 8, 0, 1.0 / 3 } }, 10 },
	{ "newcomer", "A user alone for ten half-lives, then a newcomer",
	    nullptr,
	    { { "bob", 1000, 8, 0, 0.5 }, { "alice", 1001, 8, 10, 0.5 } }, 16 },
	{ "group", "A group (bob 2, alice 1) beside dave, 1:1, alice late",
	    "staff 1\nbob 2 staff\nalice 1 staff\ndave 1\n",
	    { { "bob", 1000, 8, 0, 1.0 / 3 }, { "alice", 1001, 8, 3, 1.0 / 6 },
	      { "dave", 1003, 8, 0, 0.5 } }, 10 },
};

struct ConvergeSetup {
	CgKind kind = CgKind::V2;
	bool systemd = true;
	int half_life = 10;	/* runs in a half-life of the usage */
	double cores = 4;
	unsigned delta = 60;	/* seconds of CPU between two runs */
};

/* What a scenario gave. */
struct ConvergeTrace {
	std::size_t users;	/* of the scenario */
	/* the CPU seconds of each user between a run and the next */
	std::vector<std::array<double, CONVERGE_USERS>> cpu;
	std::string error;	/* why it stopped short; "" when it did not */
};

/*
 * Runs scenario s for its half-lives on a new sim root and tree.  A run
 * of tulmd that fails or says a word stops it, with the error told.
 */
ConvergeTrace converge(const Scenario &s, const ConvergeSetup &setup);

/* User i's part of the CPU that all had in runs [from, to); 0 of none. */
double cpu_part(const ConvergeTrace &t, std::size_t i, std::size_t from,
    std::size_t to);

} // namespace tulmtest

#endif
