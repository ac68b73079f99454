/*
 * limsim as an operator uses it: booting, halting, reading and poking the
 * structure, injecting faults, and its refusals of bad input.
 */
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "sim.h"

using tulmtest::Result;
using tulmtest::SimRoot;

namespace {

TEST(Limsim, BootMakesAPlausibleIdenticalPair)
{
	SimRoot sim;

	EXPECT_EQ(sim.limits(), sim.read("kernel/initial"));
	EXPECT_EQ(sim.get("flags"), "35");
	EXPECT_EQ(sim.get("delta"), "4");
	EXPECT_EQ(sim.get("hz"), "100");
	EXPECT_EQ(sim.get("idle_uid"), "900");
	EXPECT_EQ(sim.get("lost_uid"), "901");
	EXPECT_TRUE(sim.exists("var/tulm/tulmDB"));
	EXPECT_NE(sim.read("etc/limconf"), "");
	EXPECT_FALSE(sim.exists("kernel/database"));
	EXPECT_EQ(sim.journal(), "");
}

TEST(Limsim, BootWithoutTheUsersGivesUidZero)
{
	SimRoot sim(nullptr, "root:x:0:0::/:/bin/sh\n");

	EXPECT_EQ(sim.get("idle_uid"), "0");
	EXPECT_EQ(sim.get("lost_uid"), "0");
}

TEST(Limsim, BootRefusesABootedRootUnlessForced)
{
	SimRoot sim;

	sim.poke({ "delta=9" });
	sim.write("etc/limconf", "attr x 1\n");
	sim.fail("124", "EIO");
	Result r = sim.limsim({ "boot" });
	EXPECT_EQ(r.status, 2);
	EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
	EXPECT_EQ(sim.get("delta"), "9");

	r = sim.limsim({ "boot", "--force" });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(sim.get("delta"), "4");
	EXPECT_FALSE(sim.exists("kernel/faults"));
	EXPECT_NE(sim.read("etc/limconf"), "attr x 1\n");
}

/*
 * A halted root boots without --force: its own initial structure comes back,
 * no database is open, and the journal, the faults and the files stay.
 */
TEST(Limsim, BootAfterHaltRevivesTheInitialStructure)
{
	SimRoot sim;

	sim.poke({ "--initial", "delta=7", "idle_uid=42" });
	sim.poke({ "delta=9" });
	ASSERT_EQ(sim.tulmadm({ "set", "fileopen=y" }).status, 0);
	sim.write("etc/limconf", "attr x 1\n");
	sim.write("var/tulm/tulmDB", "records");
	sim.fail("124", "EIO");
	std::string journal = sim.journal();
	std::string initial = sim.read("kernel/initial");
	ASSERT_EQ(sim.limsim({ "halt" }).status, 0);
	ASSERT_EQ(sim.tulmadm({}).out, "no\n");

	Result r = sim.limsim({ "boot" });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(sim.tulmadm({}).out, "yes\n");
	EXPECT_EQ(sim.limits(), initial);
	EXPECT_EQ(sim.get("delta"), "7");
	EXPECT_EQ(sim.get("idle_uid"), "42");
	EXPECT_EQ(sim.get("flags"), "35") << "no database open";
	EXPECT_FALSE(sim.exists("kernel/database"));
	EXPECT_EQ(sim.read("kernel/initial"), initial);
	EXPECT_EQ(sim.journal(), journal);
	EXPECT_EQ(sim.read("kernel/faults"), "124 EIO\n");
	EXPECT_EQ(sim.read("etc/limconf"), "attr x 1\n");
	EXPECT_EQ(sim.read("var/tulm/tulmDB"), "records");
	EXPECT_EQ(sim.limsim({ "boot" }).status, 2) << "booted again";
}

/* Without a valid initial structure a halted root boots as a fresh one. */
TEST(Limsim, BootAfterHaltWithoutAnInitialStructureStartsAfresh)
{
	SimRoot fresh;
	const std::string bytes = fresh.limits();
	const struct {
		const char *name;
		std::string initial; /* "-": none */
	} cases[] = {
		{ "none", "-" },
		{ "empty", "" },
		{ "short", bytes.substr(1) },
		{ "long", bytes + "x" },
	};

	for (const auto &c : cases) {
		SimRoot sim;
		sim.poke({ "delta=9" });
		sim.write("etc/limconf", "attr x 1\n");
		sim.write("var/tulm/tulmDB", "records");
		ASSERT_EQ(sim.tulmadm({ "set", "idle=bob" }).status, 0);
		sim.fail("130", "EIO");
		std::string journal = sim.journal();
		ASSERT_EQ(sim.limsim({ "halt" }).status, 0);
		if (c.initial == "-")
			unlink((sim.root + "/kernel/initial").c_str());
		else
			sim.write("kernel/initial", c.initial);

		Result r = sim.limsim({ "boot" });
		EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
		EXPECT_EQ(sim.limits(), bytes) << c.name;
		EXPECT_EQ(sim.read("kernel/initial"), bytes) << c.name;
		EXPECT_EQ(sim.read("etc/limconf"), fresh.read("etc/limconf"))
		    << c.name;
		EXPECT_EQ(sim.read("var/tulm/tulmDB"), "") << c.name;
		EXPECT_EQ(sim.journal(), journal) << c.name;
		EXPECT_EQ(sim.read("kernel/faults"), "130 EIO\n") << c.name;
	}
}

/* Sets or clears the immutable attribute; false where it cannot be set. */
bool
set_immutable(const std::string &path, bool on)
{
	int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	int flags = 0;
	bool ok = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;

	if (ok) {
		flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
		ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
	}
	if (fd >= 0)
		close(fd);
	return ok;
}

/* --force removes kernel/ with all it holds, links never followed. */
TEST(Limsim, ForcedBootRemovesTheKernelDirectoryWhole)
{
	SimRoot sim;
	std::string k = sim.root + "/kernel";

	ASSERT_EQ(mkdir((k + "/empty").c_str(), 0755), 0);
	ASSERT_EQ(mkdir((k + "/sub").c_str(), 0755), 0);
	ASSERT_EQ(mkdir((k + "/sub/deeper").c_str(), 0700), 0);
	sim.write("kernel/sub/file", "x");
	sim.write("kernel/sub/deeper/file", "y");
	ASSERT_EQ(symlink("../var/tulm", (k + "/sub/out").c_str()), 0);
	sim.fail("124", "EIO");

	Result r = sim.limsim({ "boot", "--force" });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_FALSE(sim.exists("kernel/sub"));
	EXPECT_FALSE(sim.exists("kernel/empty"));
	EXPECT_FALSE(sim.exists("kernel/faults"));
	EXPECT_TRUE(sim.exists("var/tulm/tulmDB")) << "the link was followed";
	EXPECT_EQ(sim.get("delta"), "4");
	EXPECT_EQ(sim.names(".", ".kernel"), std::vector<std::string>{});
}

/*
 * What the removal cannot take: a kernel/ that cannot be moved is left
 * whole; one that moved but holds a file that cannot go is named.
 */
TEST(Limsim, ForcedBootThatCannotRemoveChangesNoKernel)
{
	SimRoot sim;
	std::string k = sim.root + "/kernel";

	sim.poke({ "delta=9" });
	ASSERT_EQ(mkdir((k + "/sub").c_str(), 0755), 0);
	sim.write("kernel/sub/file", "x");
	if (!set_immutable(k, true))
		GTEST_SKIP() << "no immutable attribute here";
	Result r = sim.limsim({ "boot", "--force" });
	ASSERT_TRUE(set_immutable(k, false));
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.err, "limsim: " + k + ": Operation not permitted\n");
	EXPECT_EQ(sim.get("delta"), "9");
	EXPECT_EQ(sim.read("kernel/sub/file"), "x");
	EXPECT_EQ(sim.names(".", ".kernel"), std::vector<std::string>{});

	ASSERT_TRUE(set_immutable(k + "/sub", true));
	r = sim.limsim({ "boot", "--force" });
	std::vector<std::string> left = sim.names(".", ".kernel");
	/* wherever it is now, so that the root can be removed */
	for (const std::string &dir : left)
		set_immutable(sim.root + "/" + dir + "/sub", false);
	set_immutable(k + "/sub", false);
	ASSERT_EQ(left.size(), 1u);
	std::string aside = sim.root + "/" + left[0];
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.err, "limsim: " + aside + ": the old kernel directory is "
	    "left there: Operation not permitted\n");
	EXPECT_EQ(sim.get("delta"), "4") << "booted afresh all the same";
	EXPECT_FALSE(sim.exists("kernel/sub"));
	EXPECT_EQ(sim.read(left[0] + "/sub/file"), "x");
}

/*
 * A forced boot that fails after the samples were written aside (a file
 * of the new kernel/ that cannot be flushed, the swap refused) leaves the
 * configuration and the database the old kernel has open as they were.
 */
TEST(Limsim, ForcedBootThatFailsLeavesTheFilesBesideTheKernel)
{
	for (const char *fault : { "fsync:error=EIO:when=3",
		 "fsync:error=EIO:when=4", "renameat2:error=EPERM" }) {
		SimRoot sim;
		sim.write("etc/limconf", "accrue 5\n");
		sim.write("var/tulm/tulmDB", "bob 2\n");
		ASSERT_EQ(sim.tulmadm({ "set", "fileopen=y:delta=9" }).status, 0);
		const auto before = sim.files();
		Result r = sim.run({ "/usr/bin/strace", "-f", "-qq", "-o",
		    "/dev/null", "-e", std::string("inject=") + fault,
		    tulmtest::command("limsim"), "boot", "--force" });
		EXPECT_EQ(r.status, 2) << fault << ": " << r.err;
		EXPECT_EQ(sim.files(), before) << fault;
	}
}

TEST(Limsim, HaltIsIdempotent)
{
	SimRoot sim;

	EXPECT_EQ(sim.limsim({ "halt" }).status, 0);
	EXPECT_FALSE(sim.exists("kernel/limits"));
	EXPECT_EQ(sim.limsim({ "halt" }).status, 0);
	Result r = sim.limsim({ "get", "delta" });
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.out, "");
	EXPECT_NE(r.err, "");
	EXPECT_EQ(sim.limsim({ "get", "--initial", "delta" }).out, "delta = 4\n");
}

/* A root that was never booted stays as it is: no kernel/, no file. */
TEST(Limsim, HaltOfARootNeverBootedDoesNothing)
{
	SimRoot sim(nullptr, tulmtest::DEFAULT_PASSWD, false);
	tulmtest::RunOptions nowhere;
	nowhere.env = { "TULM_SIMROOT=" + sim.root + "/nosuch" };

	Result r = sim.limsim({ "halt" });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(sim.files(), (std::map<std::string, std::string>{}));
	r = sim.run({ "limsim", "halt" }, nowhere);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_FALSE(sim.exists("nosuch"));
}

TEST(Limsim, GetPrintsEveryFieldInOffsetOrder)
{
	SimRoot sim;
	Result r = sim.limsim({ "get" });

	ASSERT_EQ(r.status, 0);
	EXPECT_EQ(r.out.substr(0, 30), "flags = 35\ndelta = 4\nmaxusers ");
	EXPECT_NE(r.out.find("\nlnodes_replaced = 0\n"), std::string::npos);
	EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 36);
	r = sim.limsim({ "get", "hz", "delta" });
	EXPECT_EQ(r.out, "hz = 100\ndelta = 4\n");
}

TEST(Limsim, PokeTakesTheFormsGetPrints)
{
	SimRoot sim;
	const struct {
		const char *assign;
		const char *want; /* as get prints it */
	} cases[] = {
		{ "delta=65535", "65535" },
		{ "hz=-32768", "-32768" },
		{ "default_sys_flags=4294967295", "4294967295" },
		{ "flags=4294967295", "4294967279" }, /* fileopen: the record */
		{ "pri_decay_bias=18446744073709551615", "18446744073709551615" },
		{ "pri_decay_bias=9223372036854775809", "9223372036854775809" },
		{ "maxpri=nan", "nan" },
		{ "maxusage=-inf", "-inf" },
		{ "maxushare=0.10000000000000001", "0.10000000000000001" },
		{ "usage_decay=1e-300", "1e-300" },
		{ "mingshare=4.9406564584124654e-324", /* subnormal */
		    "4.9406564584124654e-324" },
		{ "usage_decay_tick=0.99999999999999989", "0.99999999999999989" },
	};
	for (const auto &c : cases) {
		std::string a = c.assign;
		sim.poke({ a });
		EXPECT_EQ(sim.get(a.substr(0, a.find('='))), c.want) << a;
	}
}

TEST(Limsim, BadInputChangesNothing)
{
	SimRoot sim;
	std::string before = sim.limits();
	const std::vector<std::vector<std::string>> cases = {
		{},
		{ "reboot" },
		{ "get", "nosuchfield" },
		{ "poke" },
		{ "poke", "delta" },
		{ "poke", "delta=65536" },
		{ "poke", "delta=-1" },
		{ "poke", "delta=5", "hz=32768" }, /* all or nothing */
		{ "poke", "hz=-32769" },
		{ "poke", "flags=4294967296" },
		{ "poke", "pri_decay_bias=18446744073709551616" },
		{ "poke", "delta=0x10" },
		{ "poke", "delta= 5" },
		{ "poke", "maxpri=1e999" },
		{ "poke", "maxpri=1e-400" },
		{ "poke", "maxpri=" },
		{ "poke", "reserved_4=1" },
		{ "fail", "124" },
		{ "fail", "124", "ENOTANERRNO" },
		{ "fail", "999", "EIO" },
		{ "boot", "--forse" },
		{ "log", "x" },
		{ "log", "--field" },
		{ "log", "--fields", "x" },
		{ "fail", "--clear", "x" },
	};
	for (const auto &args : cases) {
		Result r = sim.limsim(args);
		std::string shown = args.empty() ? "(none)" : args[0] + " ...";
		EXPECT_EQ(r.status, 2) << shown;
		EXPECT_NE(r.err, "") << shown;
		EXPECT_EQ(r.out, "") << shown;
		EXPECT_FALSE(r.signaled);
	}
	EXPECT_EQ(sim.limits(), before);
	EXPECT_FALSE(sim.exists("kernel/faults"));
	EXPECT_EQ(sim.journal(), "");
}

/* fail replaces the line the kernel would read, however it was written. */
TEST(Limsim, FailReplacesAHandWrittenLine)
{
	SimRoot sim;

	sim.write("kernel/faults", "# by hand\n  124 EIO # old\n");
	sim.fail("124", "EPERM");
	EXPECT_EQ(sim.read("kernel/faults"), "# by hand\n124 EPERM\n");
	Result r = sim.tulmadm({ "set", "delta=5" });
	EXPECT_EQ(r.err, "tulmadm: Can't set kernel limits structure.  Reason: "
	    "Operation not permitted\n");
	EXPECT_EQ(r.status, 2);
}

/* Comment lines of n bytes in all. */
std::string
comments(size_t n)
{
	std::string text;

	while (text.size() + 40 <= n)
		text += "#" + std::string(38, '-') + "\n";
	if (text.size() < n)
		text += std::string(n - text.size() - 1, '#') + "\n";
	return text;
}

/* However long the faults file, every line counts and none is lost. */
TEST(Limsim, FaultsFileIsReadAndRewrittenWhole)
{
	const char *reason = "tulmadm: Can't set kernel limits structure.  "
			     "Reason: Operation not permitted\n";

	/* the fault line at and around where a fixed buffer would end */
	for (size_t before : { 0u, 8180u, 8185u, 8191u, 8192u, 70000u }) {
		SimRoot sim;
		sim.write("kernel/faults", comments(before) + "124 EPERM\n");
		Result r = sim.tulmadm({ "set", "delta=5" });
		EXPECT_EQ(r.err, reason) << before;
		EXPECT_EQ(r.status, 2) << before;
		EXPECT_EQ(sim.get("delta"), "4") << before;
	}

	SimRoot sim;
	std::string head = comments(9000), tail = comments(5000);
	sim.write("kernel/faults", head + "  130 EIO # old\n" + tail +
	    "124 EPERM");
	sim.fail("130", "ENOSPC");
	EXPECT_TRUE(sim.read("kernel/faults") ==
	    head + tail + "124 EPERM\n130 ENOSPC\n");
	Result r = sim.tulmadm({ "set", "idle=bob" });
	EXPECT_EQ(r.err, "tulmadm: Can't set idle lnode.\nReason: No space "
	    "left on device\n");
	r = sim.tulmadm({ "set", "delta=5" });
	EXPECT_EQ(r.err, reason);
}

/* Every name of <errno.h>, aliases included, by limsim or by hand. */
TEST(Limsim, FaultsTakeEveryErrnoName)
{
	const struct {
		const char *name;
		const char *reason;
	} cases[] = {
		{ "ENOTSUP", "Operation not supported" },
		{ "EWOULDBLOCK", "Resource temporarily unavailable" },
		{ "EDEADLOCK", "Resource deadlock avoided" },
		{ "EHWPOISON", "Memory page has hardware error" },
		{ "95", "Operation not supported" },
	};
	SimRoot sim;

	for (const auto &c : cases) {
		std::string want = std::string("tulmadm: Can't set kernel "
		    "limits structure.  Reason: ") + c.reason + "\n";
		sim.fail("124", c.name);
		Result r = sim.tulmadm({ "set", "delta=5" });
		EXPECT_EQ(r.err, want) << c.name;
		sim.write("kernel/faults", std::string("124 ") + c.name + "\n");
		r = sim.tulmadm({ "set", "delta=5" });
		EXPECT_EQ(r.err, want) << c.name;
	}
	EXPECT_EQ(sim.get("delta"), "4");
}

/*
 * limsim started with no argument at all, not even its name (the kernel
 * may hand it one empty word instead): the usage text, no crash.
 */
TEST(Limsim, EmptyArgumentVectorGivesTheUsage)
{
	SimRoot sim;
	std::vector<std::string> env = tulmtest::base_env(sim.root, sim.passwd);
	std::vector<char *> cenv;
	char *argv[] = { nullptr };
	posix_spawn_file_actions_t fa;
	std::string out = sim.root + "/out", err = sim.root + "/err";
	pid_t pid;
	int st;

	for (auto &e : env)
		cenv.push_back(e.data());
	cenv.push_back(nullptr);
	posix_spawn_file_actions_init(&fa);
	posix_spawn_file_actions_addopen(&fa, 1, out.c_str(),
	    O_WRONLY | O_CREAT | O_TRUNC, 0644);
	posix_spawn_file_actions_addopen(&fa, 2, err.c_str(),
	    O_WRONLY | O_CREAT | O_TRUNC, 0644);
	ASSERT_EQ(posix_spawn(&pid, tulmtest::command("limsim").c_str(), &fa,
	    nullptr, argv, cenv.data()), 0);
	posix_spawn_file_actions_destroy(&fa);
	ASSERT_EQ(waitpid(pid, &st, 0), pid);
	EXPECT_TRUE(WIFEXITED(st)) << "signal " << WTERMSIG(st);
	EXPECT_EQ(WEXITSTATUS(st), 2);
	EXPECT_EQ(sim.read("out"), "");
	EXPECT_EQ(sim.read("err"), sim.limsim({}).err);
	EXPECT_EQ(sim.read("err").rfind("usage: limsim boot", 0), 0u);
}

TEST(Limsim, NoRootRefusesGetAndPoke)
{
	SimRoot sim(nullptr, tulmtest::DEFAULT_PASSWD, false);

	EXPECT_EQ(sim.limsim({ "get" }).status, 2);
	EXPECT_EQ(sim.limsim({ "poke", "delta=1" }).status, 2);
	EXPECT_EQ(sim.limsim({ "fail", "124", "EIO" }).status, 2);
	EXPECT_EQ(sim.limsim({ "log" }).status, 0);
	for (const auto &args : std::vector<std::vector<std::string>>{
		 { "log", "--fields" }, { "fail" } }) {
		Result r = sim.limsim(args);
		EXPECT_EQ(r.status, 0) << args[0];
		EXPECT_EQ(r.out + r.err, "") << args[0];
	}
	EXPECT_FALSE(sim.exists("kernel"));
}

/* fail alone: what the kernel takes from the file, one line a call. */
TEST(Limsim, FailAloneListsTheFaultsInForce)
{
	SimRoot sim;
	Result r = sim.limsim({ "fail" });

	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.status, 0);
	sim.write("kernel/faults", "# by hand\n"
	    "  124\tEIO   # first of 124: in force\n"
	    "124 EPERM\n"
	    "130 28\n"
	    "135 ENOTANERRNO\n"	/* the first of 135 names none */
	    "135 EIO\n"
	    "load\n"
	    "999 EIO\n"
	    "\n"
	    "116 EWOULDBLOCK");
	r = sim.limsim({ "fail" });
	EXPECT_EQ(r.out, "124 EIO\n130 28\n116 EWOULDBLOCK\n");
	EXPECT_EQ(r.status, 0);
	/* as the kernel takes them: 135 passes, 124 fails with EIO */
	EXPECT_EQ(sim.tulmadm({ "set", "lost=bob" }).err,
	    "tulmadm: Can't set kernel limits structure.  Reason: "
	    "Input/output error\n");
	EXPECT_EQ(sim.tulmadm({ "set", "idle=bob" }).err,
	    "tulmadm: Can't set idle lnode.\nReason: No space left on "
	    "device\n");

	sim.fail("config", "ENOTSUP");
	EXPECT_EQ(sim.limsim({ "fail" }).out,
	    "124 EIO\n130 28\n116 EWOULDBLOCK\nconfig ENOTSUP\n");
	ASSERT_EQ(sim.limsim({ "fail", "--clear" }).status, 0);
	EXPECT_EQ(sim.limsim({ "fail" }).out, "");
}

/*
 * Every call that can fail is named in the refusal of one that cannot, can
 * be made to fail, and is listed then, in the order the faults were set.
 */
TEST(Limsim, FailTakesEveryCallItNames)
{
	SimRoot sim;
	const char *const calls[] = { "config", "116", "124", "130", "135",
		"145", "load" };
	std::string listed;

	Result r = sim.limsim({ "fail", "12", "EIO" });
	EXPECT_EQ(r.err, "limsim: '12' is not a call that can fail (116, 124, "
	    "130, 135, 145, load, config)\n");
	EXPECT_EQ(r.status, 2);
	for (const char *call : calls) {
		EXPECT_EQ(sim.limsim({ "fail", call, "EIO" }).status, 0) << call;
		listed += std::string(call) + " EIO\n";
	}
	EXPECT_EQ(sim.limsim({ "fail" }).out, listed);
	for (const char *call : { "11", "1166", "Load", "" })
		EXPECT_EQ(sim.limsim({ "fail", call, "EIO" }).status, 2) << call;
}

/* log --fields: each 124 as what it changed against the state before it. */
TEST(Limsim, LogFieldsShowsWhatEachStructureWriteChanged)
{
	SimRoot sim;

	sim.poke({ "--initial", "maxusers=50" });
	ASSERT_EQ(sim.tulmadm({ "set", "delta=5:maxpri=0.25" }).status, 0);
	ASSERT_EQ(sim.tulmadm({ "set", "idle=bob:delta=5" }).status, 0);
	ASSERT_EQ(sim.tulmadm({ "set", "fileopen=y" }).status, 0);
	ASSERT_EQ(sim.tulmadm({ "set", "hz=-1:maxushare=3" }).status, 2);
	ASSERT_EQ(sim.tulmadm({ "set", "lost=alice:maxushare=3" }).status, 0);
	std::string journal = sim.journal();

	Result r = sim.limsim({ "log", "--fields" });
	EXPECT_EQ(r.out,
	    /* against the initial structure, where maxusers is 50 */
	    "124 delta 4 -> 5, maxusers 50 -> 100, maxpri 10000000000 -> "
	    "0.25\n"
	    "130 1000\n"
	    "124 no field changed\n"
	    "116 /var/tulm/tulmDB\n"
	    "124 no field changed\n"
	    "135 1001\n"
	    "124 maxushare 2 -> 3\n");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(sim.limsim({ "log" }).out, journal) << "the raw form stays";

	/* lines it cannot read print as they are; no initial: all zero */
	unlink((sim.root + "/kernel/initial").c_str());
	std::string hex = journal.substr(4, 720);
	sim.write("kernel/calls", "130 x\n124 " + hex + "\n124 zz\nbogus\n"
	    "124 " + hex);
	r = sim.limsim({ "log", "--fields" });
	std::vector<std::string> lines = tulmtest::lines(r.out);
	ASSERT_EQ(lines.size(), 5u) << r.out;
	EXPECT_EQ(lines[0], "130 x");
	EXPECT_EQ(lines[1].rfind("124 flags 0 -> 35, delta 0 -> 5, ", 0), 0u);
	EXPECT_TRUE(lines[1].ends_with(", lost_uid 0 -> 901, idle_uid 0 -> "
	    "900")) << lines[1];
	EXPECT_EQ(lines[2], "124 zz");
	EXPECT_EQ(lines[3], "bogus");
	EXPECT_EQ(lines[4], "124 no field changed");
}

/*
 * What limsim changes outside any call is no call's: after a halt the boot
 * is the structure the next call is read against, and so is a poke.
 */
TEST(Limsim, LogFieldsCreditsABootOrAPokeToNoCall)
{
	SimRoot sim;

	ASSERT_EQ(sim.tulmadm({ "set", "delta=9" }).status, 0);
	ASSERT_EQ(sim.limsim({ "halt" }).status, 0);
	ASSERT_EQ(sim.limsim({ "boot" }).status, 0);
	ASSERT_EQ(sim.tulmadm({ "set", "delta=5" }).status, 0);
	sim.poke({ "maxusers=7", "delta=6" });
	ASSERT_EQ(sim.tulmadm({ "set", "maxpri=3" }).status, 0);
	Result r = sim.limsim({ "log", "--fields" });
	EXPECT_EQ(r.out, "124 delta 4 -> 9\n"
			 "124 delta 4 -> 5\n"
			 "124 maxpri 10000000000 -> 3\n");
	EXPECT_EQ(r.status, 0) << r.err;
}

/*
 * The statistics are the scheduler's own from its first run: a call after
 * it is not said to change them, though the structure it read had others.
 */
TEST(Limsim, LogFieldsLeavesTheSchedulersStatisticsToIt)
{
	SimRoot sim;

	ASSERT_EQ(sim.tulmadm({ "set", "delta=5" }).status, 0);
	sim.write("kernel/sched", "tulmd-state 1 since=" +
	    std::to_string(sim.journal().size()) + " runs=1\n");
	/* a run of the scheduler writes its counts without a journal line */
	std::string bytes = sim.limits();
	bytes[264 + 7] = 50; /* tick_count, big-endian */
	sim.write("kernel/limits", bytes);
	ASSERT_EQ(sim.tulmadm({ "set", "maxpri=3" }).status, 0);
	EXPECT_EQ(sim.get("tick_count"), "50");
	Result r = sim.limsim({ "log", "--fields" });
	EXPECT_EQ(r.out, "124 delta 4 -> 5\n"
			 "124 maxpri 10000000000 -> 3\n");
	EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Limsim, LogPrintsTheJournal)
{
	SimRoot sim;

	EXPECT_EQ(sim.limsim({ "log" }).out, "");
	sim.tulmadm({ "set", "idle=bob" });
	Result r = sim.limsim({ "log" });
	EXPECT_EQ(r.out.substr(0, 14), "130 1000\n124 0");
	EXPECT_EQ(r.out, sim.journal());
}

/* Twenty pokes at once on twenty fields: the lock loses none of them. */
TEST(Limsim, ConcurrentPokesAllTakeEffect)
{
	SimRoot sim;
	const char *fields[] = { "delta", "maxusers", "swtch_cost", "bio_cost",
		"tio_cost", "tick_cost", "click_cost", "pri_decay_bias",
		"default_sys_flags", "lnode_count", "hz", "lost_uid", "idle_uid",
		"active_users", "active_groups", "swtch_count", "bio_count",
		"tio_count", "tick_count", "click_count" };
	std::vector<std::vector<std::string>> pokes;

	for (const char *f : fields)
		pokes.push_back({ "limsim", "poke", std::string(f) + "=77" });
	sim.run_all_at_once(pokes);
	for (const char *f : fields)
		EXPECT_EQ(sim.get(f), "77") << f;
}

} // namespace
