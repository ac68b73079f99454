/*
 * A changing tulmadm run killed at every file and descriptor system call it
 * makes: what readers see afterwards is the state before or after one of its
 * kernel calls, byte for byte, and the next run works.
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
	std::string stored; /* kernel/limits without the fileopen bit */

	bool operator==(const View &) const = default;
};

View
view_of(const SimRoot &sim)
{
	View v;
	Result get = sim.limsim({ "get" });
	Result show = sim.tulmadm({ "show", "-V", "3" });

	v.record = sim.exists("kernel/database")
	    ? "+" + sim.read("kernel/database")
	    : "-";
	v.fields = get.status == 0 ? get.out : "get failed: " + get.err;
	v.report = show.status == 0 ? show.out : "show failed: " + show.err;
	v.stored = sim.limits();
	/*
	 * The stored fileopen bit (0x10 of the big-endian flags word) follows
	 * the record one step behind; readers take it from the record.
	 */
	if (v.stored.size() == 360)
		v.stored[3] = static_cast<char>(v.stored[3] & ~0x10);
	return v;
}

struct Scenario {
	const char *name;
	void (*setup)(const SimRoot &sim);
	std::vector<std::string> args;
};

void
fresh_kernel(const SimRoot &)
{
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

void
PrintTo(const Scenario &s, std::ostream *os)
{
	*os << s.name;
}

const Scenario scenarios[] = {
	{ "Write", fresh_kernel, { "set", "delta=5:maxpri=7" } },
	{ "OpenDatabase", away_from_defaults, { "set", "-d" } },
	{ "CloseDatabase", database_open, { "set", "fileopen=n:delta=5" } },
};

/* A root in the scenario's starting state, with an empty journal. */
void
prepare(const SimRoot &sim, const Scenario &s)
{
	s.setup(sim);
	sim.write("kernel/calls", "");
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
	std::string journal;
	std::map<std::string, int> calls;

	void SetUp() override;
	size_t kill_at(const std::string &syscall, int n, int count) const;
};

/*
 * The run whole, traced to count its system calls; then the state after
 * each prefix of its kernel calls, made by failing the next call.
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
	std::vector<std::string> argv = { STRACE, "-f", "-qq", "-o",
		whole.root + "/trace", "-e", "trace=%file,%desc",
		tulmtest::command("tulmadm") };
	argv.insert(argv.end(), s.args.begin(), s.args.end());
	Result r = whole.run(argv);
	ASSERT_EQ(r.status, 0) << r.err;
	journal = whole.journal();
	calls = count_calls(whole.read("trace"));
	std::vector<std::string> lines = tulmtest::lines(journal);
	ASSERT_FALSE(lines.empty());

	for (size_t j = 0; j < lines.size(); j++) {
		SimRoot sim;
		std::string done;
		prepare(sim, s);
		if (j > 0) {
			sim.fail(lines[j].substr(0, lines[j].find(' ')), "EIO");
			sim.tulmadm(s.args);
			sim.limsim({ "fail", "--clear" });
		}
		for (size_t i = 0; i < j; i++)
			done += lines[i] + "\n";
		ASSERT_EQ(sim.journal(), done) << "failing call " << j + 1;
		states.push_back(view_of(sim));
	}
	states.push_back(view_of(whole));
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
	std::string at = syscall + " #" + std::to_string(n);
	std::vector<std::string> argv = { STRACE, "-f", "-qq", "-o",
		"/dev/null", "-e", "trace=" + syscall, "-e",
		"inject=" + syscall + ":signal=KILL:when=" + std::to_string(n),
		tulmtest::command("tulmadm") };
	SimRoot sim;

	argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
	prepare(sim, GetParam());
	Result r = sim.run(argv);
	EXPECT_EQ(r.status, n <= count ? 128 + SIGKILL : 0)
	    << at << ": " << r.err;

	/* whole lines of the run's journal, and only those */
	std::string j = sim.journal();
	size_t lines = tulmtest::lines(j).size();
	EXPECT_EQ(journal.compare(0, j.size(), j), 0) << at;
	EXPECT_TRUE(j.empty() || j.back() == '\n') << at;

	View v = view_of(sim);
	size_t done = static_cast<size_t>(
	    std::find(states.begin(), states.end(), v) - states.begin());
	if (done == states.size()) {
		ADD_FAILURE() << at << ": no call leaves this:\n"
			      << v.record << "\n"
			      << v.fields << v.report;
		return done;
	}
	/* the journal line follows its change */
	EXPECT_TRUE(done == lines || done == lines + 1)
	    << at << ": state after " << done << " calls, " << lines
	    << " journal lines";

	Result next = sim.tulmadm({ "set", "maxpri=3" });
	EXPECT_EQ(next.status, 0) << at << ": " << next.err;
	EXPECT_EQ(sim.get("maxpri"), "3") << at;
	return done;
}

TEST_P(KillPoint, ReadersSeeACallBoundaryAndTheNextRunWorks)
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
