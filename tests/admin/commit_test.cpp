/*
 * The write back of `set`: the order of the kernel calls, what a refused or
 * failed call leaves behind, concurrent writers and a writer killed midway.
 */
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "sim.h"

using tulmtest::Result;
using tulmtest::SimRoot;

namespace {

/* The 124 lines of a journal, as hex. */
std::vector<std::string>
structures_written(const std::string &journal)
{
	std::istringstream in(journal);
	std::vector<std::string> hex;
	std::string line;

	// The blank is part of the prefix, so the whole call number is matched. The journal's order is
	// kept, which makes back() the latest structure written.
	while (std::getline(in, line))
		if (line.compare(0, 4, "124 ") == 0)
			hex.push_back(line.substr(4));
	return hex;
}

// The items are given as lost, delta, idle, so the order in the journal is the program's own. The
// three lead to a single 124 call, which carries the two new uids as well.
TEST(Commit, IdleThenLostThenTheStructure)
{
	SimRoot sim;
	Result r = sim.tulmadm({ "set", "lost=alice:delta=5:idle=bob" });

	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, "");
	std::string j = sim.journal();
	// Two lines of nine characters and the "1" that opens the third call make 19; the long hex
	// dump after it is compared below.
	EXPECT_EQ(j.substr(0, 19), "130 1000\n135 1001\n1");
	ASSERT_EQ(structures_written(j).size(), 1u);
	EXPECT_EQ(structures_written(j)[0], tulmtest::hex(sim.limits()));
	EXPECT_EQ(sim.get("delta"), "5");
	EXPECT_EQ(sim.get("idle_uid"), "1000");
	EXPECT_EQ(sim.get("lost_uid"), "1001");
}

TEST(Commit, AnEditChangesOnlyItsOwnBytes)
{
	SimRoot sim;
	std::string before = sim.limits();

	/* reserved bytes travel with the structure */
	before[5] = 'R';
	before[359] = 'Z';
	sim.write("kernel/limits", before);
	ASSERT_EQ(sim.tulmadm({ "set", "delta=5" }).status, 0);
	std::string after = sim.limits();
	ASSERT_EQ(after.size(), 360u);
	// delta goes from 4 to 5, which changes the byte at 17 alone. The marks at 5 and at 359, the
	// last byte, must come back untouched.
	before[17] = 5;
	EXPECT_EQ(after, before);
}

// -d copies the initial structure at once, so the item after it wins: maxpri goes from 7 to 8 to
// 1, while delta ends at 3. The flags are an exception: the initial copy has 0, but the result is
// 63, all six bits from 1 to 32.
TEST(Commit, DefaultsTakeEffectAsTheOptionIsParsed)
{
	SimRoot sim;

	sim.poke({ "delta=9", "maxpri=7", "tick_count=5" });
	sim.poke({ "--initial", "delta=3", "maxpri=8", "tick_count=11",
	    "flags=0" });
	Result r = sim.tulmadm({ "set", "-d", "maxpri=1" });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(sim.get("delta"), "3") << "from the defaults";
	EXPECT_EQ(sim.get("maxpri"), "1") << "the item after them";
	EXPECT_EQ(sim.get("tick_count"), "11");
	EXPECT_EQ(sim.get("flags"), "63");
	/* the default database, then the default users, then the structure */
	std::string j = sim.journal();
	EXPECT_EQ(j.substr(0, j.find("124 ")),
	    "116 /var/tulm/tulmDB\n130 900\n135 901\n");
}

// fileopen is the bit 16: 35 + 16 = 51 while the database is open, and 35 again afterwards. The
// close is a call of its own, journaled as "116 -", and the item beside it must still reach the
// kernel in the 124 call that follows.
TEST(Commit, ClosingTheDatabaseStillWritesTheStructure)
{
	SimRoot sim;

	ASSERT_EQ(sim.tulmadm({ "set", "fileopen=y" }).status, 0);
	ASSERT_EQ(sim.get("flags"), "51");
	Result r = sim.tulmadm({ "set", "fileopen=n:delta=5" });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(sim.get("delta"), "5");
	EXPECT_EQ(sim.get("flags"), "35");
	EXPECT_FALSE(sim.exists("kernel/database"));
	std::string j = sim.journal();
	EXPECT_NE(j.find("\n116 -\n124 "), std::string::npos) << j;
}

TEST(Commit, IgnoredFileOptionWarnsAndWrites)
{
	SimRoot sim;
	Result r = sim.tulmadm({ "set", "-f", "/tmp/db", "delta=5" });

	EXPECT_EQ(r.err, "tulmadm: \"-f /tmp/db\" option ignored\n");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(sim.get("delta"), "5");
}

// -d opens a database by itself, and -f says which. In the first run none is open, so the named
// file is used. In the second one is open already, so the new name is dropped with a warning and
// the record keeps the old one.
TEST(Commit, DefaultsOpenTheNamedFileOnlyWhenNoneWasOpen)
{
	SimRoot sim;

	sim.write("var/tulm/other", "");
	Result r = sim.tulmadm({ "set", "-d", "-f", "var/tulm/other" });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(sim.read("kernel/database"), "var/tulm/other\n");

	r = sim.tulmadm({ "set", "-d", "-f", "/tmp/db" });
	EXPECT_EQ(r.err, "tulmadm: \"-f /tmp/db\" option ignored\n");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(sim.read("kernel/database"), "var/tulm/other\n");
}

struct Failure {
	const char *cmd;
	std::vector<std::string> args;
	const char *err;
	const char *journal; /* the calls that succeeded before */
};

// The write back runs 130, 135, 124, and the first refusal ends it without undoing what came
// before: when 135 fails, the line "130 1000" stays. As 124 comes last, delta is still 4 in all
// rows.
TEST(Commit, KernelRefusalsAreFatalAndStopTheWriteBack)
{
	const Failure cases[] = {
		{ "124", { "set", "delta=5" },
		    "tulmadm: Can't set kernel limits structure.  Reason: "
		    "Input/output error\n", "" },
		{ "130", { "set", "idle=bob:lost=bob:delta=5" },
		    "tulmadm: Can't set idle lnode.\nReason: Input/output "
		    "error\n", "" },
		{ "135", { "set", "idle=bob:lost=bob:delta=5" },
		    "tulmadm: Can't set lost lnode\nReason: Input/output "
		    "error\n", "130 1000\n" },
		{ "116", { "set", "fileopen=y:delta=5" },
		    "tulmadm: Kernel can't open limits database "
		    "'/var/tulm/tulmDB'\nReason: Input/output error\n", "" },
		{ "116", { "set", "-d" },
		    "tulmadm: Kernel can't open limits database "
		    "'/var/tulm/tulmDB'\nReason: Input/output error\n", "" },
		{ "145", { "show" },
		    "tulmadm: Can't set kernel limits structure.  Reason: "
		    "Input/output error\n", "" },
	};
	for (const auto &c : cases) {
		SimRoot sim;
		std::string before = sim.limits();
		sim.fail(c.cmd, "EIO");
		Result r = sim.tulmadm(c.args);
		EXPECT_EQ(r.err, c.err) << c.cmd;
		EXPECT_EQ(r.status, 2) << c.cmd;
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(sim.journal(), c.journal) << c.cmd;
		/* byte for byte, unless an earlier call of the run succeeded */
		if (*c.journal == '\0') {
			EXPECT_EQ(sim.limits(), before) << c.cmd;
		}
		EXPECT_EQ(sim.get("delta"), "4") << c.cmd;
	}
}

TEST(Commit, ClosingFailureIsFatal)
{
	SimRoot sim;

	// The database is opened before the fault is set, because the same call, 116, both opens and
	// closes. The journal must then stay as the opening left it: no close, and no 124 for delta=5.
	ASSERT_EQ(sim.tulmadm({ "set", "fileopen=y" }).status, 0);
	std::string journal = sim.journal();
	sim.fail("116", "EBUSY");
	Result r = sim.tulmadm({ "set", "fileopen=n:delta=5" });
	EXPECT_EQ(r.err, "tulmadm: Kernel can't close limits database\n"
	    "Reason: Device or resource busy\n");
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(sim.journal(), journal);
}

/* As a user who may not write the kernel's files. */
TEST(Commit, UnprivilegedWritesAreRefused)
{
	SimRoot sim;
	tulmtest::RunOptions as_nobody;
	as_nobody.unprivileged = true;

	// Reading takes no privilege, so the same user gets an answer from show. The two refusals
	// after it come from different calls, 124 and 135, with a message for each.
	Result r = sim.tulmadm({ "show", "share" }, as_nobody);
	EXPECT_EQ(r.out, "yes\n") << r.err;
	r = sim.tulmadm({ "set", "delta=5" }, as_nobody);
	EXPECT_EQ(r.err, "tulmadm: Can't set kernel limits structure.  Reason: "
	    "Operation not permitted\n");
	EXPECT_EQ(r.status, 2);
	r = sim.tulmadm({ "set", "lost=bob" }, as_nobody);
	EXPECT_EQ(r.err, "tulmadm: Can't set lost lnode\nReason: Operation "
	    "not permitted\n");
	EXPECT_EQ(sim.journal(), "");
	EXPECT_EQ(sim.get("delta"), "4");
}

/*
 * A user who may write kernel/ takes the lock that root's boot made (mode
 * 0644, root's own): the lock needs no more access than the write.
 */
TEST(Commit, WhoMayWriteTheKernelTakesTheLockOfAnother)
{
	SimRoot sim;
	tulmtest::RunOptions as_nobody;
	as_nobody.unprivileged = true;
	struct stat st;

	if (geteuid() != 0)
		GTEST_SKIP() << "another user's lock needs root to make";
	ASSERT_EQ(stat((sim.root + "/kernel/.lock").c_str(), &st), 0);
	ASSERT_EQ(st.st_uid, 0u);
	ASSERT_EQ(st.st_mode & 0777, 0644u);
	ASSERT_EQ(chmod((sim.root + "/kernel").c_str(), 0777), 0);
	Result r = sim.tulmadm({ "set", "delta=5" }, as_nobody);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(sim.get("delta"), "5");
	EXPECT_EQ(tulmtest::lines(sim.journal()).size(), 1u);
}

/* Twenty writers at once: the last whole structure wins, never a mix. */
TEST(Commit, ConcurrentWritersNeverMix)
{
	SimRoot sim;
	std::vector<std::vector<std::string>> writers;

	// Each writer gives three fields one number of its own, from 100 to 119, so a structure put
	// together from two writers would show unequal fields.
	for (int i = 0; i < 20; i++) {
		std::string v = std::to_string(100 + i);
		writers.push_back({ "tulmadm", "set", "delta=" + v +
		    ":maxpri=" + v + ":maxusage=" + v });
	}
	sim.run_all_at_once(writers);
	// Twenty different dumps mean that no writer's structure was lost or written twice, and the
	// last dump must be the file as it stands.
	std::vector<std::string> written = structures_written(sim.journal());
	ASSERT_EQ(written.size(), 20u);
	EXPECT_EQ(written.back(), tulmtest::hex(sim.limits()));
	EXPECT_EQ(std::set<std::string>(written.begin(), written.end()).size(),
	    20u);
	std::string delta = sim.get("delta");
	EXPECT_EQ(sim.get("maxpri"), delta);
	EXPECT_EQ(sim.get("maxusage"), delta);
}

/*
 * Waits until a file whose name starts with prefix is created in the
 * directory that the inotify descriptor fd watches; false after a minute.
 */
bool
created(int fd, const char *prefix)
{
	struct pollfd p = { fd, POLLIN, 0 };
	alignas(struct inotify_event) char buf[4096];

	while (poll(&p, 1, 60000) == 1) {
		// One read may return several events, whose lengths differ because a name can follow the
		// header. So the step is the header plus len, and an event with len 0 has no name to
		// compare.
		ssize_t n = read(fd, buf, sizeof buf);
		for (ssize_t at = 0; n > 0 && at < n;) {
			auto *ev = reinterpret_cast<struct inotify_event *>(
			    buf + at);
			if (ev->len > 0 &&
			    strncmp(ev->name, prefix, strlen(prefix)) == 0)
				return true;
			at += static_cast<ssize_t>(sizeof *ev + ev->len);
		}
	}
	return false;
}

/*
 * A call waits for the one that holds the lock.  The first writer is held
 * for a second between its read of the structure and its rename (its
 * temporary file shows it is there); a second writer started then must not
 * slip in between, or the first one's rename would undo its change.
 */
TEST(Commit, ACallWaitsForTheOneHoldingTheLock)
{
	const std::vector<std::string> firsts[] = {
		{ "tulmadm", "set", "delta=5" },
		{ "limsim", "poke", "delta=5" },
	};
	for (const auto &first : firsts) {
		SimRoot sim;
		// strace counts the delay in microseconds, so 1000000 holds the writer for a second as it
		// enters rename. The trace goes to /dev/null to keep it out of standard error.
		std::vector<std::string> argv = { "/usr/bin/strace", "-f",
			"-qq", "-o", "/dev/null", "-e",
			"inject=rename:delay_enter=1000000",
			tulmtest::command(first[0]) };
		// The watch is set before the fork; otherwise the temporary file could appear before
		// anyone listens, and the wait would run its full minute.
		int watch = inotify_init1(IN_CLOEXEC);
		ASSERT_GE(inotify_add_watch(watch,
		    (sim.root + "/kernel").c_str(), IN_CREATE), 0);
		argv.insert(argv.end(), first.begin() + 1, first.end());
		pid_t pid = fork();
		ASSERT_GE(pid, 0);
		// The child leaves with _exit, so that it runs neither the destructors of this scope nor
		// the test program's exit handlers.
		if (pid == 0)
			_exit(sim.run(argv).status);

		EXPECT_TRUE(created(watch, ".tmp.")) << first[0];
		close(watch);
		Result second = sim.run({ tulmtest::command("tulmadm"), "set",
		    "idle=alice" });
		int st;
		ASSERT_EQ(waitpid(pid, &st, 0), pid);
		EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << first[0];
		EXPECT_EQ(second.status, 0) << second.err;
		EXPECT_EQ(sim.get("idle_uid"), "1001") << first[0];
		// If the second writer waited, its own two calls close the journal: "130 1001" next to
		// last and then its 124, which must equal the structure in place.
		std::vector<std::string> lines = tulmtest::lines(sim.journal());
		ASSERT_FALSE(lines.empty());
		EXPECT_EQ(lines[lines.size() - 2], "130 1001") << first[0];
		EXPECT_EQ(structures_written(sim.journal()).back(),
		    tulmtest::hex(sim.limits())) << first[0];
	}
}

/*
 * Killed at the rename, or while writing the new file: the old state, and
 * once the next taker of the lock has settled it, the journal without the
 * call.
 */
TEST(Commit, KilledWriterLeavesTheOldStructure)
{
	for (const char *at : { "renameat", "write", "fsync" }) {
		SimRoot sim;
		std::string before = sim.limits();
		Result r = sim.run({ "/usr/bin/strace", "-f", "-qq", "-o",
		    "/dev/null", "-e", std::string("inject=") + at +
		    ":signal=KILL", tulmtest::command("tulmadm"), "set",
		    "delta=5" });
		EXPECT_NE(r.status, 0) << at;
		EXPECT_EQ(sim.limits(), before) << at;
		EXPECT_EQ(sim.limsim({ "log" }).out, "") << at;
		EXPECT_EQ(sim.journal(), "") << at;
		Result show = sim.tulmadm({ "show", "share" });
		EXPECT_EQ(show.out, "yes\n") << at;
	}
}

// After this, "limsim boot" makes at least two renames, the first in etc and the second in
// var/tulm; the last two rows of the table below count on that.
void
halted_without_initial(const SimRoot &sim)
{
	ASSERT_EQ(sim.limsim({ "halt" }).status, 0);
	unlink((sim.root + "/kernel/initial").c_str());
}

/*
 * A writer killed between its temporary file and the rename leaves the file;
 * the next writer of that directory, holding the lock, removes it.
 */
TEST(Commit, TheNextWriterRemovesAKilledWritersTemporaryFile)
{
	const struct {
		void (*setup)(const SimRoot &sim); /* or nullptr */
		std::vector<std::string> killed;
		int rename;	/* the killed one, from 1 */
		std::vector<std::string> next;
		const char *dir;
	} cases[] = {
		{ nullptr, { "tulmadm", "set", "delta=5" }, 1,
		    { "tulmadm", "set", "delta=6" }, "kernel" },
		{ nullptr, { "tulmadm", "set", "fileopen=y" }, 1,
		    { "tulmadm", "set", "fileopen=y" }, "kernel" },
		{ nullptr, { "limsim", "poke", "delta=5" }, 1,
		    { "tulmadm", "set", "delta=6" }, "kernel" },
		{ nullptr, { "limsim", "fail", "124", "EIO" }, 1,
		    { "limsim", "poke", "delta=6" }, "kernel" },
		{ halted_without_initial, { "limsim", "boot" }, 1,
		    { "limsim", "boot" }, "etc" },
		{ halted_without_initial, { "limsim", "boot" }, 2,
		    { "limsim", "boot" }, "var/tulm" },
	};
	for (const auto &c : cases) {
		SimRoot sim;
		std::string shown = c.killed[0] + " " + c.killed[1] + " #" +
		    std::to_string(c.rename);
		std::vector<std::string> argv = { "/usr/bin/strace", "-f",
			"-qq", "-o", "/dev/null", "-e",
			"inject=renameat:signal=KILL:when=" +
			    std::to_string(c.rename),
			tulmtest::command(c.killed[0]) };
		if (c.setup != nullptr)
			c.setup(sim);
		argv.insert(argv.end(), c.killed.begin() + 1, c.killed.end());
		Result r = sim.run(argv);
		EXPECT_EQ(r.status, 128 + SIGKILL) << shown << ": " << r.err;
		EXPECT_GE(sim.names(c.dir, ".tmp.").size(), 1u) << shown;
		r = sim.run(c.next);
		EXPECT_EQ(r.status, 0) << shown << ": " << r.err;
		EXPECT_EQ(sim.names(c.dir, ".tmp."), std::vector<std::string>{})
		    << shown;
	}
}

} // namespace
