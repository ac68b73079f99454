/*
 * tulmadm set and limsim poke runs started together, round after round: every
 * structure written is one writer's whole, never a mix, and the kernel ends
 * in one of the writers' results.
 */
#include <csignal>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "sim.h"

using tulmtest::SimRoot;

namespace {

constexpr int ROUNDS = 5;
constexpr unsigned WRITERS = 10; /* of each kind per round */

/* Fields of the kernel layout that the runs change; all hold whole numbers. */
const struct Field {
	const char *name;
	size_t offset, width;
	bool real; /* a double, else an unsigned integer */
} set_fields[] = {
/*	  name               offset width real */
	{ "delta",           16,    2,    false },
	{ "maxpri",          24,    8,    true },
	{ "maxushare",       104,   8,    true },
	{ "asyncnice",       120,   8,    true },
	{ nullptr,           0,     0,    false },
}, poke_fields[] = {
	{ "maxusers",        18,    2,    false },
	{ "swtch_count",     216,   8,    false },
	{ "lnodes_replaced", 344,   8,    false },
	{ nullptr,           0,     0,    false },
}, idle_fields[] = {
	/* the kernel's own, set by 130 alone */
	{ "idle_uid",        176,   4,    false },
	{ nullptr,           0,     0,    false },
};

std::string
from_hex(const std::string &hex)
{
	std::string bytes;

	for (size_t i = 0; i + 1 < hex.size(); i += 2)
		bytes +=
		    static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
	return bytes;
}

/* The big-endian field f of a structure. */
unsigned
value_at(const std::string &bytes, const Field &f)
{
	uint64_t bits = 0;
	double d;

	for (size_t i = 0; i < f.width; i++)
		bits =
		    bits << 8 | static_cast<unsigned char>(bytes[f.offset + i]);
	if (!f.real)
		return static_cast<unsigned>(bits);
	memcpy(&d, &bits, sizeof d);
	/* a torn double may hold anything; no run writes this one */
	if (!(d >= 0 && d <= UINT32_MAX))
		return UINT32_MAX;
	return static_cast<unsigned>(d);
}

/* bytes with every field of the list holding value. */
std::string
with(std::string bytes, const Field *fields, unsigned value)
{
	for (const Field *f = fields; f->name != nullptr; f++) {
		double d = value;
		uint64_t bits = value;
		if (f->real)
			memcpy(&bits, &d, sizeof bits);
		for (size_t i = 0; i < f->width; i++)
			bytes[f->offset + i] =
			    static_cast<char>(bits >> (8 * (f->width - 1 - i)));
	}
	return bytes;
}

/* The changing fields of a structure, to show how two differ. */
std::string
shown(const std::string &bytes)
{
	std::string text;

	for (const Field *list : { set_fields, poke_fields, idle_fields })
		for (const Field *f = list; f->name != nullptr; f++)
			text += std::string(" ") + f->name + "=" +
			    std::to_string(value_at(bytes, *f));
	return text;
}

/* A round's start with the fields its runs change, as the kernel keeps them. */
std::string
expected(const std::string &start, unsigned idle, unsigned v, unsigned p)
{
	return with(with(with(start, idle_fields, idle), set_fields, v),
	    poke_fields, p);
}

/* A round of runs: the structure it starts from, and the values it writes. */
struct Round {
	std::string name;
	std::string start;
	std::set<unsigned> values; /* each writer's, one apiece */
	std::set<unsigned> pokes;  /* each poke's, and the start's */
};

/*
 * Walks the round's journal: calls are serialised and journaled in order, so
 * each structure written holds one writer's items, the idle lnode of the 130
 * before it and one poke's fields.  Returns what the last write leaves, the
 * poke fields aside.
 */
std::string
check_journal(const Round &r, const std::string &journal)
{
	std::istringstream in(journal);
	unsigned idle = value_at(r.start, idle_fields[0]);
	unsigned last = 0, lnodes = 0;
	std::set<unsigned> seen;
	std::string line;

	while (std::getline(in, line)) {
		std::string what = r.name + ": " + line.substr(0, 16);
		if (line.compare(0, 4, "130 ") == 0) {
			idle =
			    static_cast<unsigned>(std::stoul(line.substr(4)));
			lnodes++;
			continue;
		}
		EXPECT_EQ(line.compare(0, 4, "124 "), 0) << what;
		std::string s = from_hex(line.substr(4));
		last = value_at(s, set_fields[0]);
		unsigned p = value_at(s, poke_fields[0]);
		std::string want = expected(r.start, idle, last, p);
		EXPECT_TRUE(r.values.count(last) && r.pokes.count(p)) << what;
		EXPECT_TRUE(s == want)
		    << what << ":" << shown(s) << "\n  not:" << shown(want);
		seen.insert(last);
	}
	EXPECT_EQ(seen, r.values) << r.name;
	EXPECT_EQ(lnodes, r.values.size()) << r.name;
	return expected(r.start, idle, last, 0);
}

TEST(Concurrency, MixedWritersAndPokesNeverTearOrMix)
{
	SimRoot sim;

	sim.poke({ "maxusers=1", "swtch_count=1", "lnodes_replaced=1" });
	for (int round = 0; round < ROUNDS; round++) {
		Round r = { "round " + std::to_string(round), sim.limits(), {},
			{} };
		size_t journal_at = sim.journal().size();
		unsigned base = 3000 + 100 * static_cast<unsigned>(round);
		std::vector<std::vector<std::string>> runs;

		r.pokes.insert(value_at(r.start, poke_fields[0]));
		for (unsigned i = 0; i < WRITERS; i++) {
			std::string v = std::to_string(base + i);
			std::string p = std::to_string(base + 50 + i);
			runs.push_back({ "tulmadm", "set",
			    "delta=" + v + ":maxpri=" + v + ":maxushare=" + v +
				":asyncnice=" + v + ":idle=" + v });
			runs.push_back({ "limsim", "poke", "maxusers=" + p,
			    "swtch_count=" + p, "lnodes_replaced=" + p });
			r.values.insert(base + i);
			r.pokes.insert(base + 50 + i);
		}
		sim.run_all_at_once(runs);
		std::string last =
		    check_journal(r, sim.journal().substr(journal_at));

		/* the last writer's whole, perhaps with a poke after it */
		std::string now = sim.limits();
		unsigned p = value_at(now, poke_fields[0]);
		std::string want = with(last, poke_fields, p);
		EXPECT_TRUE(r.pokes.count(p)) << r.name;
		EXPECT_TRUE(now == want)
		    << r.name << ":" << shown(now) << "\n  not:" << shown(want);
	}
}

/*
 * Reports taken while another process opens and closes the database over
 * and over: each says the database is open exactly when it names one, as
 * one moment of the kernel has it.
 */
TEST(Concurrency, AReportTakesTheKernelAtOneMoment)
{
	SimRoot sim;
	pid_t toggler = fork();

	ASSERT_GE(toggler, 0);
	if (toggler == 0) {
		for (;;) {
			sim.tulmadm({ "set", "fileopen=y" });
			sim.tulmadm({ "set", "fileopen=n" });
		}
	}
	int open = 0, closed = 0;
	for (int i = 0; i < (tulmtest::under_memcheck() ? 20 : 400); i++) {
		tulmtest::Result r = sim.tulmadm({ "show", "-j" });
		bool says_open = r.out.find("\"fileopen\":true") !=
		    std::string::npos;
		bool names = r.out.find("\"database\":null") ==
		    std::string::npos;
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(says_open, names) << r.out;
		(says_open ? open : closed)++;
	}
	kill(toggler, SIGKILL);
	waitpid(toggler, nullptr, 0);
	/* both states were seen, or the test showed nothing */
	EXPECT_GT(open, 0);
	EXPECT_GT(closed, 0);
}

/*
 * Calls made while another process boots the root afresh over and over:
 * each sees the old kernel or the new, never none, and a write either
 * lands in the kernel it found or is replaced whole by the next boot.
 */
TEST(Concurrency, CallsDuringForcedBootsSeeAKernel)
{
	SimRoot sim;
	pid_t booter = fork();

	ASSERT_GE(booter, 0);
	if (booter == 0) {
		for (;;)
			sim.limsim({ "boot", "--force" });
	}
	for (int i = 0; i < (tulmtest::under_memcheck() ? 10 : 150); i++) {
		tulmtest::Result r = sim.tulmadm({ "show", "share" });
		EXPECT_EQ(r.out, "yes\n") << r.err;
		r = sim.tulmadm({ "set", "delta=" + std::to_string(5 + i % 7) });
		EXPECT_EQ(r.status, 0) << r.err;
	}
	kill(booter, SIGKILL);
	waitpid(booter, nullptr, 0);
	/* a boot killed midway leaves nothing that the next one keeps */
	EXPECT_EQ(sim.limsim({ "boot", "--force" }).status, 0);
	EXPECT_EQ(sim.names(".", ".kernel"), std::vector<std::string>{});
	EXPECT_EQ(sim.journal(), "");
}

} // namespace
