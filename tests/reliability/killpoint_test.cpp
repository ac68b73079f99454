/*
 * A changing run killed at every file and descriptor system call it makes:
 * what readers see afterwards is the state before or after one of its kernel
 * calls, byte for byte; once the next taker of the lock has settled it, the
 * journal holds exactly the calls of that state; nothing is left behind once
 * the next run of the same kind has run, and that run works.
 */
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "sim.h"

using tulmtest::Result;
using tulmtest::SimRoot;

namespace {

const char STRACE[] = "/usr/bin/strace";

/* Everything a reader of the kernel's files can see. */
struct View {
	std::string record; /* kernel/database, "-" when there is none */
	std::string fields; /* limsim get: fileopen from the record */
	std::string report; /* tulmadm show -V 3 */
	std::string json;   /* tulmadm show -j: the record read with it */
	std::string stored; /* kernel/limits without the fileopen bit */

	bool operator==(const View &) const = default;
};

View
view_of(const SimRoot &sim)
{
	View v;
	Result get = sim.limsim({ "get" });
	Result show = sim.tulmadm({ "show", "-V", "3" });
	Result json = sim.tulmadm({ "show", "-j" });

	/* the record of a halted kernel is no reader's */
	v.record = !sim.exists("kernel/limits") ? "(halted)" :
	    sim.exists("kernel/database") ? "+" + sim.read("kernel/database") :
	    "-";
	v.fields = get.status == 0 ? get.out : "get failed: " + get.err;
	v.report = show.status == 0 ? show.out : "show failed: " + show.err;
	v.json = json.status == 0 ? json.out : "show -j failed: " + json.err;
	v.stored = sim.limits();
	/*
	 * The stored fileopen bit (0x10 of the big-endian flags word) follows
	 * the record one step behind; readers take it from the record.
	 */
	if (v.stored.size() == 360)
		v.stored[3] = static_cast<char>(v.stored[3] & ~0x10);
	return v;
}

/* What a run may leave behind that the next run of its kind removes. */
std::vector<std::string>
leftovers(const SimRoot &sim)
{
	std::vector<std::string> left;

	for (const char *dir : { "kernel", "etc", "var/tulm" })
		for (const std::string &name : sim.names(dir, ".tmp."))
			left.push_back(std::string(dir) + "/" + name);
	for (const std::string &name : sim.names(".", ".kernel"))
		left.push_back(name);
	if (sim.exists("kernel/pending"))
		left.push_back("kernel/pending");
	return left;
}

struct Scenario {
	const char *name;
	void (*setup)(const SimRoot &sim);
	std::vector<std::string> argv; /* a built command and its words */
	std::vector<std::string> next; /* the next run of its kind */
};

/* Two calls in the journal, so that a boot has one to drop. */
void
some_calls(const SimRoot &sim)
{
	ASSERT_EQ(sim.tulmadm({ "set", "delta=7" }).status, 0);
	ASSERT_EQ(sim.tulmadm({ "set", "fileopen=y" }).status, 0);
}

/* Lnodes and delta away from the defaults, so that each call of -d shows. */
void
away_from_defaults(const SimRoot &sim)
{
	sim.poke({ "delta=9", "idle_uid=5", "lost_uid=6" });
}

void
database_open(const SimRoot &sim)
{
	ASSERT_EQ(sim.tulmadm({ "set", "fileopen=y" }).status, 0);
}

/* A halted root with a database open, for a boot that revives it. */
void
halted_with_database(const SimRoot &sim)
{
	database_open(sim);
	ASSERT_EQ(sim.limsim({ "halt" }).status, 0);
}

void
item_file(const SimRoot &sim)
{
	away_from_defaults(sim);
	sim.write("items", "delta=6\nidle=bob\nlost=alice\nfileopen=y\n"
	    "maxpri=11\n");
}

void
PrintTo(const Scenario &s, std::ostream *os)
{
	*os << s.name;
}

const Scenario scenarios[] = {
	{ "Write", some_calls, { "tulmadm", "set", "delta=5:maxpri=7" },
	    { "tulmadm", "set", "maxpri=3" } },
	{ "OpenDatabase", away_from_defaults, { "tulmadm", "set", "-d" },
	    { "tulmadm", "set", "maxpri=3" } },
	{ "OpenTheDefault", nullptr,
	    { "tulmadm", "set", "fileopen=y:maxpri=8" },
	    { "tulmadm", "set", "maxpri=3" } },
	{ "CloseDatabase", database_open,
	    { "tulmadm", "set", "fileopen=n:delta=5" },
	    { "tulmadm", "set", "maxpri=3" } },
	{ "ItemFile", item_file, { "tulmadm", "set", "-F", "{ROOT}/items" },
	    { "tulmadm", "set", "maxpri=3" } },
	{ "Revive", halted_with_database, { "limsim", "boot" },
	    { "limsim", "boot", "--force" } },
	{ "ForcedBoot", some_calls, { "limsim", "boot", "--force" },
	    { "limsim", "boot", "--force" } },
};

/* argv with {ROOT} replaced by the root of sim. */
std::vector<std::string>
in_root(const SimRoot &sim, std::vector<std::string> argv)
{
	for (std::string &a : argv)
		if (size_t at = a.find("{ROOT}"); at != std::string::npos)
			a.replace(at, 6, sim.root);
	return argv;
}

/* A root in the scenario's starting state. */
void
prepare(const SimRoot &sim, const Scenario &s)
{
	if (s.setup != nullptr)
		s.setup(sim);
}

/* Invocations per system call in an strace -f log. */
std::map<std::string, int>
count_calls(const std::string &log)
{
	std::istringstream in(log);
	std::map<std::string, int> counts;
	std::string line;

	while (std::getline(in, line)) {
		/* "PID  name(...": the pid is padded with blanks */
		size_t name = line.find_first_not_of(' ', line.find(' '));
		size_t paren = line.find('(', name);
		if (name == std::string::npos || paren == std::string::npos ||
		    line.compare(name, 3, "+++") == 0)
			continue;
		counts[line.substr(name, paren - name)]++;
	}
	/*
	 * The loader's and the allocator's maps hold nothing of the kernel,
	 * and strace lets the exec that starts the run pass untouched.
	 */
	counts.erase("mmap");
	counts.erase("execve");
	return counts;
}

class KillPoint : public testing::TestWithParam<Scenario> {
      protected:
	/* states[j]: what readers see once the first j kernel calls are in */
	std::vector<View> states;
	/* journals[j]: the journal that goes with states[j] */
	std::vector<std::string> journals;
	std::map<std::string, int> calls;

	void SetUp() override;
	size_t kill_at(const std::string &syscall, int n, int count) const;
};

/*
 * The run whole, traced to count its system calls; then the state after
 * each prefix of its kernel calls, made by failing the next call (a boot
 * makes none: its states are before and after).
 */
void
KillPoint::SetUp()
{
	const Scenario &s = GetParam();

	if (TULM_TEST_SANITIZED)
		GTEST_SKIP() << "the sanitizer runtime's own system calls "
				"multiply the kill points; the plain build "
				"covers them";
	ASSERT_EQ(access(STRACE, X_OK), 0) << STRACE;
	SimRoot whole;
	prepare(whole, s);
	std::string before = whole.journal();
	std::vector<std::string> argv = { STRACE, "-f", "-qq", "-o",
		whole.root + "/trace", "-e", "trace=%file,%desc",
		tulmtest::command(s.argv[0]) };
	std::vector<std::string> words = in_root(whole, s.argv);
	argv.insert(argv.end(), words.begin() + 1, words.end());
	Result r = whole.run(argv);
	ASSERT_EQ(r.status, 0) << r.err;
	std::string after = whole.journal();
	calls = count_calls(whole.read("trace"));
	/* only a forced boot starts the journal anew */
	ASSERT_EQ(after.compare(0, before.size(), before) == 0,
	    s.argv.back() != "--force");
	std::vector<std::string> lines = tulmtest::lines(
	    after.substr(s.argv[0] == "tulmadm" ? before.size() : 0));

	for (size_t j = 0; s.argv[0] == "tulmadm" && j < lines.size(); j++) {
		SimRoot sim;
		std::string done = before;
		prepare(sim, s);
		if (j > 0) {
			sim.fail(lines[j].substr(0, lines[j].find(' ')), "EIO");
			sim.run(in_root(sim, s.argv));
			sim.limsim({ "fail", "--clear" });
		}
		for (size_t i = 0; i < j; i++)
			done += lines[i] + "\n";
		ASSERT_EQ(sim.journal(), done) << "failing call " << j + 1;
		states.push_back(view_of(sim));
		journals.push_back(done);
	}
	if (s.argv[0] != "tulmadm") {
		SimRoot sim;
		prepare(sim, s);
		states.push_back(view_of(sim));
		journals.push_back(before);
	}
	states.push_back(view_of(whole));
	journals.push_back(s.argv.back() != "--force" ? after : "");
	for (size_t j = 0; j < states.size(); j++)
		for (size_t i = 0; i < j; i++)
			ASSERT_FALSE(states[i] == states[j])
			    << "after " << i << " and " << j << " calls";
}

/*
 * Runs the scenario killed at invocation n of syscall (of count in all:
 * beyond that the run completes) and checks what it leaves behind.  Returns
 * how many kernel calls the state it left holds, or states.size().
 */
size_t
KillPoint::kill_at(const std::string &syscall, int n, int count) const
{
	const Scenario &s = GetParam();
	std::string at = syscall + " #" + std::to_string(n);
	std::vector<std::string> argv = { STRACE, "-f", "-qq", "-o",
		"/dev/null", "-e", "trace=" + syscall, "-e",
		"inject=" + syscall + ":signal=KILL:when=" + std::to_string(n),
		tulmtest::command(s.argv[0]) };
	SimRoot sim;

	std::vector<std::string> words = in_root(sim, s.argv);
	argv.insert(argv.end(), words.begin() + 1, words.end());
	prepare(sim, s);
	Result r = sim.run(argv);
	EXPECT_EQ(r.status, n <= count ? 128 + SIGKILL : 0)
	    << at << ": " << r.err;

	View v = view_of(sim);
	size_t done = static_cast<size_t>(
	    std::find(states.begin(), states.end(), v) - states.begin());
	if (done == states.size()) {
		ADD_FAILURE() << at << ": no call leaves this:\n"
			      << v.record << "\n"
			      << v.fields << v.report;
		return done;
	}
	/* the next taker of the lock makes the journal agree */
	EXPECT_EQ(sim.limsim({ "log" }).out, journals[done]) << at;

	Result next = sim.run(in_root(sim, s.next));
	EXPECT_EQ(next.status, 0) << at << ": " << next.err;
	EXPECT_EQ(leftovers(sim), std::vector<std::string>{}) << at;
	Result again = sim.tulmadm({ "set", "maxpri=3" });
	EXPECT_EQ(again.status, 0) << at << ": " << again.err;
	EXPECT_EQ(sim.get("maxpri"), "3") << at;
	return done;
}

TEST_P(KillPoint, ReadersSeeACallBoundaryAndTheJournalAgrees)
{
	std::vector<bool> reached(states.size() + 1);

	/* one run past the last invocation: every position was covered */
	for (const auto &[syscall, count] : calls)
		for (int n = 1; n <= count + 1; n++)
			reached[kill_at(syscall, n, count)] = true;
	for (size_t j = 0; j < states.size(); j++)
		EXPECT_TRUE(reached[j])
		    << "no kill point leaves the state after " << j << " calls";
}

INSTANTIATE_TEST_SUITE_P(Runs, KillPoint, testing::ValuesIn(scenarios),
    [](const testing::TestParamInfo<Scenario> &run) {
	    return std::string(run.param.name);
    });

} // namespace
