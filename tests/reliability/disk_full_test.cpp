/*
 * Changing calls on a full disk: a sim root on a small file system of its
 * own, filled to within a few pages, with the journal ending just short of
 * a page so that its line can be cut.  Each call of a run succeeds whole or
 * fails whole, journal included: every file is as one of the run's call
 * boundaries left it.  Root only (a mount in a namespace of the test's own).
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

#include "sim.h"

using tulmtest::Result;
using tulmtest::SimRoot;

namespace {

constexpr long PAGE = 4096;
const char FILLER[] = ".filler";

/* Every file of the root but the filler. */
std::map<std::string, std::string>
state_of(const SimRoot &sim)
{
	std::map<std::string, std::string> all = sim.files();

	all.erase(FILLER);
	return all;
}

/* A root of its own small file system, booted and set up. */
bool
mount_small(const SimRoot &sim)
{
	return mount("tulm-full", sim.root.c_str(), "tmpfs", 0,
	    "size=256k,mode=0755") == 0;
}

/* The journal padded with whole lines to end pad bytes short of a page. */
void
pad_journal(const SimRoot &sim, long pad)
{
	std::string j = sim.journal();
	const std::string line = "130 0\n";

	while (static_cast<long>(j.size() % PAGE) > PAGE - pad ||
	    static_cast<long>(j.size() % PAGE) + static_cast<long>(line.size())
		<= PAGE - pad)
		j += line;
	sim.write("kernel/calls", j);
}

/*
 * Fills the file system, then gives back free pages: a filler file that
 * grows until nothing is left and is cut short by that many pages.
 */
void
fill(const SimRoot &sim, long free_pages)
{
	std::string path = sim.root + "/" + FILLER;
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	static const char block[PAGE] = {};
	off_t size = 0;

	ASSERT_GE(fd, 0) << strerror(errno);
	for (ssize_t n; (n = write(fd, block, sizeof block)) > 0;)
		size += n;
	ASSERT_EQ(ftruncate(fd, size > free_pages * PAGE ?
	    size - free_pages * PAGE : 0), 0);
	close(fd);
}

struct Changing {
	const char *name;
	std::vector<std::string> setup; /* a tulmadm set before, or none */
	std::vector<std::string> argv;
	std::vector<const char *> calls; /* the call of each journal line */
};

const Changing runs[] = {
	{ "structure", {}, { "tulmadm", "set", "delta=5:maxpri=7" },
	    { "124" } },
	{ "open", {}, { "tulmadm", "set", "fileopen=y:delta=6" },
	    { "116", "124" } },
	{ "close", { "set", "fileopen=y" },
	    { "tulmadm", "set", "fileopen=n:delta=6" }, { "116", "124" } },
	{ "defaults", { "set", "delta=9:idle=alice:lost=bob" },
	    { "tulmadm", "set", "-d" }, { "116", "130", "135", "124" } },
	{ "owners", {}, { "tulmadm", "set", "idle=bob:lost=alice" },
	    { "130", "135", "124" } },
	{ "poke", {}, { "limsim", "poke", "delta=8" }, {} },
	{ "faults", {}, { "limsim", "fail", "124", "EIO" }, {} },
	{ "boot", { "set", "delta=9" }, { "limsim", "boot", "--force" }, {} },
};

/* A root in the run's starting state, its journal padded. */
void
prepare(const SimRoot &sim, const Changing &run, long pad)
{
	if (!run.setup.empty()) {
		ASSERT_EQ(sim.tulmadm(run.setup).status, 0);
	}
	pad_journal(sim, pad);
}

/*
 * The states of the run's call boundaries, on a root with room: before any
 * call, after each (its successor made to fail), and after the whole run.
 * The faults file, which they use to fail a call, is then no state of it.
 */
std::vector<std::map<std::string, std::string>>
boundaries(const Changing &run, long pad)
{
	std::vector<std::map<std::string, std::string>> states;

	for (size_t j = run.calls.empty() ? 0 : 1; j <= run.calls.size() + 1;
	     j++) {
		SimRoot sim;
		prepare(sim, run, pad);
		if (j <= run.calls.size()) {
			if (j > 0)
				sim.fail(run.calls[j - 1], "ENOSPC");
			if (j > 0)
				sim.run(run.argv);
			sim.limsim({ "fail", "--clear" });
		} else
			sim.run(run.argv);
		states.push_back(state_of(sim));
		if (!run.calls.empty())
			states.back().erase("kernel/faults");
	}
	return states;
}

TEST(DiskFull, EachCallSucceedsWholeOrFailsWhole)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "mounting a small file system needs root";
	if (unshare(CLONE_NEWNS) != 0 ||
	    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
		GTEST_SKIP() << "no mount namespace here: " << strerror(errno);

	for (const Changing &run : runs) {
		bool failed = false, succeeded = false;

		for (long pad : { 1L, 300L, 700L, 2000L }) {
			auto states = boundaries(run, pad);
			for (long pages = 0; pages <= 6; pages++) {
				SimRoot sim(nullptr, tulmtest::DEFAULT_PASSWD,
				    false);
				std::string at = std::string(run.name) +
				    ", pad " + std::to_string(pad) + ", " +
				    std::to_string(pages) + " pages free";
				ASSERT_TRUE(mount_small(sim)) << strerror(errno);
				ASSERT_EQ(sim.limsim({ "boot" }).status, 0);
				prepare(sim, run, pad);
				fill(sim, pages);

				Result r = sim.run(run.argv);
				ASSERT_EQ(sim.limsim({ "log" }).status, 0);
				auto now = state_of(sim);
				if (!run.calls.empty())
					now.erase("kernel/faults");
				size_t done = 0;
				while (done < states.size() &&
				    states[done] != now)
					done++;
				EXPECT_LT(done, states.size())
				    << at << ": no call boundary; status "
				    << r.status << ": " << r.err;
				EXPECT_TRUE(r.status != 0 ||
				    done == states.size() - 1) << at;
				(r.status == 0 ? succeeded : failed) = true;
				umount2(sim.root.c_str(), MNT_DETACH);
			}
		}
		/* the table reaches both outcomes of every run */
		EXPECT_TRUE(failed) << run.name;
		EXPECT_TRUE(succeeded) << run.name;
	}
}

} // namespace
