/*
 * The simulated kernel's commands, called through limits() in a sim root of
 * each test's own (the library decides its root once per process, so every
 * test runs in a process of its own, as ctest runs them).
 */
#include "liblim.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <string>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lim_sim.h"
#include "sim.h"

namespace {

// Points the library at the test's own root, then calls limSimRoot() at once, so the choice is
// made here and compared. In a process that already chose an earlier root the comparison fails.
// After this a test drives limits() and reads the effect back through the root's files. A failed
// ASSERT_EQ leaves only this helper, so the test runs on, marked as failed.
void
bind_root(const tulmtest::SimRoot &sim)
{
	setenv("TULM_SIMROOT", sim.root.c_str(), 1);
	ASSERT_EQ(std::string(limSimRoot()), sim.root)
	    << "run one test per process";
}

TEST(Database, PathsStayInsideTheRoot)
{
	tulmtest::SimRoot sim;
	bind_root(sim);
	std::string base = sim.root + "/";
	// An absolute target has to be taken from the sim root, so this link must reach the root's own
	// limconf.
	ASSERT_EQ(symlink("/etc/limconf", (base + "var/abs").c_str()), 0);
	ASSERT_EQ(symlink("../../etc/limconf", (base + "var/tulm/rel").c_str()), 0);
	// More .. steps than there are directories between var/ and the sim root, so the climb has to
	// stop at the root.
	ASSERT_EQ(symlink("../../../../../..", (base + "var/up").c_str()), 0);
	ASSERT_EQ(symlink("/tmp", (base + "var/tmp").c_str()), 0);
	// The link names itself, so following it can never end; ELOOP is expected.
	ASSERT_EQ(symlink("loop", (base + "var/loop").c_str()), 0);
	ASSERT_EQ(symlink("tulm/tulmDB", (base + "var/db").c_str()), 0);
	ASSERT_EQ(symlink("tulm/tulmDB/", (base + "var/dbdir").c_str()), 0);
	ASSERT_EQ(symlink("tulm/", (base + "var/tulmdir").c_str()), 0);
	// A blocking open of a FIFO with nobody at the other end would hang, so the EINVAL below also
	// shows that the command does not wait on it.
	ASSERT_EQ(mkfifo((base + "var/fifo").c_str(), 0600), 0);

	const struct {
		const char *path;
		int err; /* 0: opens */
	} cases[] = {
		{ "var/tulm/tulmDB", 0 },
		{ "/var/tulm/tulmDB", 0 },
		{ "../../../var/tulm/tulmDB", 0 },
		{ "/var/../../var/./tulm//tulmDB", 0 },
		{ "var/abs", 0 },		/* /etc/limconf of the root */
		{ "var/tulm/rel", 0 },
		{ "var/up/etc/limconf", 0 },	/* .. stops at the root */
		{ "/etc/passwd", ENOENT },	/* the host's, not reached */
		{ "var/up/etc/passwd", ENOENT },
		{ "var/tmp", ENOENT },
		{ "var/loop", ELOOP },
		{ "var/tulm", EISDIR },
		{ "/", EISDIR },
		{ "var/up", EISDIR },
		{ "var/tulm/tulmDB/x", ENOTDIR },
		/* a slash after a file asks for a directory */
		{ "var/tulm/tulmDB/", ENOTDIR },
		{ "/var/tulm/tulmDB//", ENOTDIR },
		{ "var/tulm/tulmDB/.", ENOTDIR },
		{ "var/tulm/tulmDB/..", ENOTDIR },
		{ "var/db", 0 },
		{ "var/db/", ENOTDIR },
		{ "var/dbdir", ENOTDIR },	/* the slash in the target */
		{ "var/tulmdir/tulmDB", 0 },
		{ "var/tulmdir/", EISDIR },
		{ "var/nosuch/", ENOENT },
		{ "var/fifo", EINVAL },
		{ "var/tulm/tulmDB\nx", EINVAL },
		{ "", ENOENT },
	};
	for (const auto &c : cases) {
		// The journal grows over the whole loop, the closing call of each pass included, so each
		// case is compared with what stood there just before it.
		std::string before = sim.journal();
		errno = 0;
		int rc = limits(LIM_CMD_DATABASE, 0, const_cast<char *>(c.path));
		if (c.err == 0) {
			EXPECT_EQ(rc, 0) << c.path << ": " << strerror(errno);
			EXPECT_EQ(sim.read("kernel/database"),
			    std::string(c.path) + "\n");
			// One line is added, with the path as the caller spelled it and not as it was
			// resolved: "../../../var/tulm/tulmDB" stays as it is.
			EXPECT_EQ(sim.journal(),
			    before + "116 " + c.path + "\n");
			// 51 is 0x33: the 0x23 (35) of a booted root with the fileopen bit 0x10 added.
			EXPECT_EQ(sim.get("flags"), "51") << "fileopen bit";
		} else {
			EXPECT_EQ(rc, -1) << c.path;
			EXPECT_EQ(errno, c.err) << c.path;
			// A refused open must leave no trace in the journal.
			EXPECT_EQ(sim.journal(), before) << c.path;
		}
		// Closing after each case, failed ones too, keeps a record from reaching the next pass;
		// closing with none open is no error.
		ASSERT_EQ(limits(LIM_CMD_DATABASE, 0, nullptr), 0);
		EXPECT_FALSE(sim.exists("kernel/database"));
	}
}

/* Directories d/d/.../d, levels deep, under the root; returns the path. */
std::string
nest(const tulmtest::SimRoot &sim, int levels)
{
	std::string path;
	// The walk goes down by descriptor: mkdirat and openat get one component each, so the path's
	// total length never matters to them.
	int fd = open(sim.root.c_str(), O_PATH | O_DIRECTORY);

	for (int i = 0; i < levels; i++) {
		// EXPECT and not ASSERT, because a fatal assertion can only be used in a function
		// returning void.
		EXPECT_EQ(mkdirat(fd, "d", 0755), 0) << strerror(errno);
		int next = openat(fd, "d", O_PATH | O_DIRECTORY);
		// Closing the parent before moving on keeps at most two descriptors open; holding all 1900
		// levels could run into the process's descriptor limit.
		close(fd);
		fd = next;
		// The path keeps its trailing slash, so callers append a file name directly: two levels
		// give "d/d/".
		path += "d/";
	}
	close(fd);
	return path;
}

/* Links name1 -> name2 -> ... -> name<count> -> tulm/tulmDB in var/. */
void
chain(const tulmtest::SimRoot &sim, const std::string &name, int count)
{
	// The targets are relative and so resolve from var/. Opening name1 follows exactly count
	// links: with count 2, name1 leads to name2 and name2 to the database.
	for (int i = 1; i <= count; i++) {
		std::string to = i < count ? name + std::to_string(i + 1) :
		    "tulm/tulmDB";
		std::string at = sim.root + "/var/" + name + std::to_string(i);
		ASSERT_EQ(symlink(to.c_str(), at.c_str()), 0);
	}
}

/*
 * The limits of a real lookup and no others: the path's length with its
 * terminator, a component's length, the links followed; not the depth.
 */
TEST(Database, OnlyTheLimitsOfARealLookup)
{
	tulmtest::SimRoot sim;
	bind_root(sim);
	const std::string db = "var/tulm/tulmDB";
	// 1900 levels of "d/" are 3800 bytes, which with "db" still fits in Linux's PATH_MAX of 4096;
	// only the depth is unusual.
	const std::string deep = nest(sim, 1900);
	// The longest component allowed; one more n in the cases below must give ENAMETOOLONG.
	const std::string name(NAME_MAX, 'n');

	sim.write(deep + "db", "");
	sim.write("var/" + name, "");
	// 40 links must still open and 41 must fail, which brackets the limit Linux itself sets.
	chain(sim, "ok", 40);
	chain(sim, "loop", 41);
	// The slashes pad a path to an exact length. db has 15 bytes, so with a PATH_MAX of 4096 the
	// first padded case has 4080 slashes: 4095 bytes, or 4096 with the terminator, which fits. One
	// slash more is too long.
	const struct {
		std::string path;
		int err; /* 0: opens */
	} cases[] = {
		{ deep + "db", 0 },
		{ "/" + deep + "../d/db", 0 },
		{ std::string(PATH_MAX - 1 - db.size(), '/') + db, 0 },
		{ std::string(PATH_MAX - db.size(), '/') + db, ENAMETOOLONG },
		{ std::string(PATH_MAX + 1000, '/') + db, ENAMETOOLONG },
		{ "var/" + name, 0 },
		{ "var/" + name + "n", ENAMETOOLONG },
		{ "var/ok1", 0 },
		{ "var/loop1", ELOOP },
	};
	for (const auto &c : cases) {
		// Paths here run to thousands of bytes, so a failure message shows the first 24 and the
		// size.
		std::string shown = c.path.substr(0, 24) + "... (" +
		    std::to_string(c.path.size()) + " bytes)";
		errno = 0;
		int rc = limits(LIM_CMD_DATABASE, 0,
		    const_cast<char *>(c.path.c_str()));
		EXPECT_EQ(rc, c.err == 0 ? 0 : -1) << shown << ": "
						    << strerror(errno);
		if (c.err != 0) {
			EXPECT_EQ(errno, c.err) << shown << ": "
						<< strerror(errno);
		}
		// The record must exist exactly when the open succeeded, so a failed open may not leave
		// one behind.
		EXPECT_EQ(sim.exists("kernel/database"), c.err == 0) << shown;
		ASSERT_EQ(limits(LIM_CMD_DATABASE, 0, nullptr), 0);
	}
}

TEST(Database, ClosingWhenNoneIsOpenSucceeds)
{
	tulmtest::SimRoot sim;
	bind_root(sim);

	EXPECT_EQ(limits(LIM_CMD_DATABASE, 0, nullptr), 0);
	EXPECT_EQ(limits(LIM_CMD_DATABASE, 0, nullptr), 0);
	// Each close is journalled even though nothing was open, with "-" in place of a path.
	EXPECT_EQ(sim.journal(), "116 -\n116 -\n");
	/* the stored byte follows the record */
	EXPECT_EQ(static_cast<unsigned char>(sim.limits()[3]), 0x23);
}

/* The path comes back as the opener gave it, whatever its bytes. */
TEST(Database, PathOfTheOpenDatabase)
{
	tulmtest::SimRoot sim;
	bind_root(sim);
	// The space and the byte 0xff, which is never valid in UTF-8, show that the path is handled as
	// plain bytes and not as text.
	sim.write("var/tulm/odd name \xff", "");
	const struct {
		const char *open; /* null: close */
		const char *path; /* null: none open */
	} cases[] = {
		{ nullptr, nullptr },
		{ "var/tulm/tulmDB", "var/tulm/tulmDB" },
		{ "/var/../var/./tulm//tulmDB", "/var/../var/./tulm//tulmDB" },
		{ "var/tulm/odd name \xff", "var/tulm/odd name \xff" },
		{ nullptr, nullptr },
		{ nullptr, nullptr },
	};
	for (const auto &c : cases) {
		ASSERT_EQ(limits(LIM_CMD_DATABASE, 0, const_cast<char *>(c.open)),
		    0) << (c.open ? c.open : "close");
		// A null result means either none open or a failure, and only errno tells them apart.
		// Starting from a stale value shows that the call sets it to 0 itself.
		errno = EBADF; /* whatever a caller had before */
		char *path = limDatabasePath();
		EXPECT_EQ(errno, 0);
		// EXPECT_STREQ takes two null pointers as equal and null against any string as different,
		// so this line covers the closed cases too.
		EXPECT_STREQ(path, c.path);
		// The caller owns the string; free() accepts the null of the closed cases.
		free(path);
	}

	/* records the kernel does not write: up to the first newline */
	const struct {
		const char *record, *path;
	} records[] = {
		{ "", "" }, { "\n", "" }, { "no newline", "no newline" },
		{ "a\nb\n", "a" },
	};
	for (const auto &r : records) {
		// Written straight into the root, past limits(). An empty record must come back as an
		// empty string and not as null, since the file does exist.
		sim.write("kernel/database", r.record);
		char *path = limDatabasePath();
		EXPECT_STREQ(path, r.path) << r.record;
		free(path);
	}

	/* one that cannot be read is not taken for none */
	unlink((sim.root + "/kernel/database").c_str());
	// A directory in the record's place makes reading fail with EISDIR even for root, whom file
	// modes would not stop.
	ASSERT_EQ(mkdir((sim.root + "/kernel/database").c_str(), 0755), 0);
	testing::internal::CaptureStderr();
	char *path = limDatabasePath();
	// Saved at once, since fetching the captured output may change errno.
	int e = errno;
	std::string warning = testing::internal::GetCapturedStderr();
	EXPECT_EQ(path, nullptr);
	EXPECT_EQ(e, EISDIR);
	EXPECT_NE(warning.find(sim.root + "/kernel/database: Is a directory\n"),
	    std::string::npos) << warning;
}

/*
 * A fileopen bit stored without a database record, as a crash between the
 * two writes of 116 leaves it: every reader sees it clear, and the next 116
 * brings the stored byte back in step.
 */
TEST(Database, AStoredFileopenBitWithoutARecordReadsClear)
{
	tulmtest::SimRoot sim;
	bind_root(sim);
	std::string stored = sim.limits();

	ASSERT_EQ(stored[3], 0x23);
	// 0x23 becomes 0x33: byte 3 is the low byte of the big-endian flags, and 0x10 in it is the
	// fileopen bit.
	stored[3] = static_cast<char>(stored[3] | 0x10);
	sim.write("kernel/limits", stored);
	ASSERT_FALSE(sim.exists("kernel/database"));

	// 35 is 0x23, so the reader drops the stored bit when there is no record.
	EXPECT_EQ(sim.get("flags"), "35");
	EXPECT_EQ(isQuon() & LIM_FLAG_FILEOPEN, 0u);
	tulmtest::Result r = sim.tulmadm({ "show", "fileopen" });
	EXPECT_EQ(r.out, "no\n");
	// The answer is also in the exit status: "no" exits with 1.
	EXPECT_EQ(r.status, 1);
	r = sim.tulmadm({ "show" });
	EXPECT_NE(r.out.find("-limshare, -fileopen\n"), std::string::npos)
	    << r.out;

	ASSERT_EQ(limits(LIM_CMD_DATABASE, 0, nullptr), 0);
	EXPECT_EQ(sim.limits()[3], 0x23) << "closing clears it";
	// Puts the stale bit back, so that opening is tried from the same out-of-step state as closing
	// was.
	sim.write("kernel/limits", stored);
	ASSERT_EQ(limits(LIM_CMD_DATABASE, 0,
	    const_cast<char *>("var/tulm/tulmDB")), 0);
	EXPECT_EQ(sim.limits()[3], 0x33);
	EXPECT_EQ(sim.get("flags"), "51");
	stored[3] = 0x23; /* and the other way round */
	sim.write("kernel/limits", stored);
	// With a record present the bit reads as set although the stored byte is 0x23; the record
	// decides in both directions.
	EXPECT_EQ(sim.get("flags"), "51");
	// Setting the idle uid has nothing to do with the database, yet it rewrites the limits and so
	// stores the corrected byte.
	ASSERT_EQ(limits(LIM_CMD_IDLE, 7, nullptr), 0);
	EXPECT_EQ(sim.limits()[3], 0x33) << "any write puts it in step";
}

// A whole write with 124 may not change what the kernel keeps for itself: the fileopen and
// installed bits and the two lnode uids. The test gives these fields other values and expects the
// old ones back, while delta, the other flags and the reserved bytes are taken from the caller.
TEST(Kernel, WholeWriteKeepsTheKernelsOwnFields)
{
	tulmtest::SimRoot sim;
	bind_root(sim);
	KernelLimits k{};

	// Known values other than those passed below, so a uid that was overwritten would show.
	sim.poke({ "idle_uid=7", "lost_uid=8" });
	ASSERT_EQ(limits(LIM_CMD_DATABASE, 0,
	    const_cast<char *>("var/tulm/tulmDB")), 0);
	// This is 0xcf (207); the kernel puts both bits back, so 0xff (255) is read afterwards.
	k.flags = 0xff & ~0x30u; /* fileopen and installed clear */
	k.delta = 9;
	k.idle_uid = 1;
	k.lost_uid = 2;
	// Byte 352 + 7 = 359, the last of the 360, so a copy that stops short would be noticed.
	k.reserved_352[7] = 0x5a;
	ASSERT_EQ(limits(LIM_CMD_SETLIMITS, 0, &k), 0);
	EXPECT_EQ(sim.get("flags"), std::to_string(0xff));
	EXPECT_EQ(sim.get("delta"), "9");
	EXPECT_EQ(sim.get("idle_uid"), "7");
	EXPECT_EQ(sim.get("lost_uid"), "8");
	std::string bytes = sim.limits();
	ASSERT_EQ(bytes.size(), 360u);
	EXPECT_EQ(bytes[359], 0x5a);

	/* the journal holds the bytes as stored */
	std::string journal = sim.journal();
	// The hex is that of the stored bytes, after the kernel's own fields were put back, and not of
	// the structure passed in. The poke at the start leaves no line.
	EXPECT_EQ(journal, "116 var/tulm/tulmDB\n124 " + tulmtest::hex(bytes) +
	    "\n");
}

/*
 * Once the scheduler keeps the statistics (its state is there), a whole
 * write keeps them too; before, they are stored as received.
 */
TEST(Kernel, WholeWriteKeepsTheSchedulersStatistics)
{
	tulmtest::SimRoot sim;
	bind_root(sim);
	KernelLimits k{};

	sim.poke({ "tick_count=100", "active_users=3", "high_usage=2.5",
	    "cache_misses=4" });
	ASSERT_EQ(limits(LIM_CMD_INITIAL, 0, &k), 0);
	k.tick_count = 1;
	k.active_users = 1;
	k.high_usage = 0.5;
	k.cache_misses = 1;
	k.delta = 7;
	ASSERT_EQ(limits(LIM_CMD_SETLIMITS, 0, &k), 0);
	EXPECT_EQ(sim.get("tick_count"), "1") << "no scheduler: as received";
	sim.poke({ "tick_count=100", "active_users=3", "high_usage=2.5",
	    "cache_misses=4" });
	sim.write("kernel/sched", "tulmd-state 1 since=0\n");
	k.delta = 8;
	ASSERT_EQ(limits(LIM_CMD_SETLIMITS, 0, &k), 0);
	EXPECT_EQ(sim.get("delta"), "8");
	EXPECT_EQ(sim.get("tick_count"), "100");
	EXPECT_EQ(sim.get("active_users"), "3");
	EXPECT_EQ(sim.get("high_usage"), "2.5");
	EXPECT_EQ(sim.get("cache_misses"), "4");
}

TEST(Kernel, LnodesInitialAndUnknownCommands)
{
	tulmtest::SimRoot sim;
	bind_root(sim);
	KernelLimits k{};
	// Its address is passed as the value of 145 below, and the pattern must survive: only the
	// structure is filled in.
	uint32_t scratch = 0x12345678;

	EXPECT_EQ(limits(LIM_CMD_IDLE, 42, nullptr), 0);
	// The largest 32-bit uid must be stored and journalled as unsigned, not as -1.
	EXPECT_EQ(limits(LIM_CMD_LOST, 4294967295u, nullptr), 0);
	EXPECT_EQ(sim.get("idle_uid"), "42");
	EXPECT_EQ(sim.get("lost_uid"), "4294967295");
	EXPECT_EQ(sim.journal(), "130 42\n135 4294967295\n");

	// Changes the initial limits, which is where 145 reads from.
	sim.poke({ "--initial", "delta=77" });
	EXPECT_EQ(limits(LIM_CMD_INITIAL, reinterpret_cast<uintptr_t>(&scratch),
	    &k), 0);
	EXPECT_EQ(k.delta, 77);
	EXPECT_EQ(scratch, 0x12345678u);

	errno = 0;
	EXPECT_EQ(limits(999, 0, nullptr), -1);
	EXPECT_EQ(errno, EINVAL);

	/* damaged: shorter or longer than the structure */
	for (size_t size : { 0u, 5u, 359u, 361u, 367u }) {
		// The structure has 360 bytes. 359 and 361 are one off on either side, and the contents
		// must be refused for their size alone.
		sim.write("kernel/initial", std::string(size, '\0'));
		EXPECT_EQ(limits(LIM_CMD_INITIAL, 0, &k), -1) << size;
		EXPECT_EQ(errno, EIO) << size;
	}
	unlink((sim.root + "/kernel/initial").c_str());
	EXPECT_EQ(limits(LIM_CMD_INITIAL, 0, &k), -1);
	EXPECT_EQ(errno, ENOENT);
	// Neither the successful 145 nor any failed call has added a line since the two uid commands.
	EXPECT_EQ(sim.journal(), "130 42\n135 4294967295\n");
}

/*
 * A reader with no lock to take still reads the kernel/ in place now, not
 * the one it read from before a new one was put in its place.
 */
TEST(Kernel, ALocklessReaderFollowsANewKernel)
{
	tulmtest::SimRoot sim;
	bind_root(sim);
	KernelLimits k{};

	sim.poke({ "--initial", "delta=1" });
	unlink((sim.root + "/kernel/.lock").c_str());
	ASSERT_EQ(limits(LIM_CMD_INITIAL, 0, &k), 0);
	ASSERT_EQ(k.delta, 1);

	std::string initial = sim.read("kernel/initial");
	initial[17] = 2; /* delta: big-endian, at 16 */
	ASSERT_EQ(mkdir((sim.root + "/kernel.new").c_str(), 0755), 0);
	sim.write("kernel.new/limits", sim.limits());
	sim.write("kernel.new/initial", initial);
	ASSERT_EQ(rename((sim.root + "/kernel").c_str(),
	    (sim.root + "/kernel.old").c_str()), 0);
	ASSERT_EQ(rename((sim.root + "/kernel.new").c_str(),
	    (sim.root + "/kernel").c_str()), 0);
	ASSERT_EQ(limits(LIM_CMD_INITIAL, 0, &k), 0);
	EXPECT_EQ(k.delta, 2);
}

/* The load tells an absent system from one it could not read by errno. */
TEST(Kernel, LoadTellsAbsentFromUnreadable)
{
	tulmtest::SimRoot sim;
	bind_root(sim);
	std::string booted = sim.limits();
	KernelLimits zero{};
	unsigned char zero_bytes[KERNEL_LIMITS_SIZE];

	// A full-size image of all-zero limits: a system that is present but has no flag set, which
	// must read as 0 without an error.
	limToKernel(&zero, zero_bytes);
	// Flags of 0 alone say little, as absent, unreadable and truly zero limits all give it. Absent
	// limits leave errno 0, and unreadable ones, a byte short or long included, leave the reason.
	// An injected ENOENT must be reported, though a really missing file is not.
	const struct {
		const char *name;
		std::string limits; /* "-" for none */
		const char *fault;  /* of the load, or null */
		uint32_t flags;
		int err;
	} cases[] = {
		{ "booted", booted, nullptr, 35, 0 },
		{ "flags 0", std::string(reinterpret_cast<char *>(zero_bytes),
		    sizeof zero_bytes), nullptr, 0, 0 },
		{ "halted", "-", nullptr, 0, 0 },
		{ "short", booted.substr(1), nullptr, 0, EIO },
		{ "long", booted + "x", nullptr, 0, EIO },
		{ "unreadable", booted, "EACCES", 0, EACCES },
		{ "absent but faulted", "-", "ENOENT", 0, ENOENT },
	};
	for (const auto &c : cases) {
		if (c.limits == "-")
			unlink((sim.root + "/kernel/limits").c_str());
		else
			sim.write("kernel/limits", c.limits);
		// Faults stay in the root until cleared, so one case's fault would otherwise hit the next.
		// Clearing must also succeed when there are none.
		ASSERT_EQ(sim.limsim({ "fail", "--clear" }).status, 0);
		if (c.fault != nullptr)
			sim.fail("load", c.fault);
		errno = EBADF; /* whatever a caller had before */
		EXPECT_EQ(isQuon(), c.flags) << c.name;
		EXPECT_EQ(errno, c.err) << c.name;
	}
}

// Each fault belongs to one command and gives its own errno, so a mix-up between commands would
// show. Faulted calls must not reach the journal, and commands without a fault keep working beside
// them.
TEST(Kernel, InjectedFaultsFailAndChangeNothing)
{
	tulmtest::SimRoot sim;
	bind_root(sim);
	KernelLimits k{};

	sim.fail("124", "EIO");
	sim.fail("116", "EACCES");
	// 28 is ENOSPC on Linux, as the idle call below confirms.
	sim.fail("130", "28"); /* a number works too */
	sim.fail("145", "ENOMEM");
	sim.fail("load", "EACCES");
	EXPECT_EQ(limits(LIM_CMD_SETLIMITS, 0, &k), -1);
	EXPECT_EQ(errno, EIO);
	EXPECT_EQ(limits(LIM_CMD_DATABASE, 0, nullptr), -1);
	EXPECT_EQ(errno, EACCES);
	EXPECT_EQ(limits(LIM_CMD_IDLE, 1, nullptr), -1);
	EXPECT_EQ(errno, ENOSPC);
	EXPECT_EQ(limits(LIM_CMD_INITIAL, 0, &k), -1);
	EXPECT_EQ(errno, ENOMEM);
	EXPECT_EQ(limits(LIM_CMD_LOST, 1, nullptr), 0) << "not faulted";
	// Only the unfaulted call is recorded; the four that failed left nothing.
	EXPECT_EQ(sim.journal(), "135 1\n");

	sim.fail("135", "EIO");
	EXPECT_EQ(sim.read("kernel/faults"),
	    "124 EIO\n116 EACCES\n130 28\n145 ENOMEM\nload EACCES\n135 EIO\n");
	// A second fault for the same command replaces the first and moves to the end of the file, so
	// there is one line per command.
	sim.fail("124", "EPERM");
	EXPECT_EQ(sim.read("kernel/faults"),
	    "116 EACCES\n130 28\n145 ENOMEM\nload EACCES\n135 EIO\n124 EPERM\n");
	EXPECT_EQ(sim.limsim({ "fail", "--clear" }).status, 0);
	// Clearing removes the file and does not just empty it.
	EXPECT_FALSE(sim.exists("kernel/faults"));
}

/* A call's result and its errno (0 on success). */
struct Outcome {
	int rc;
	int err;
	bool operator==(const Outcome &) const = default;
};

// Lets gtest print a failed comparison as "-1 (Input/output error)" instead of raw bytes.
std::ostream &
operator<<(std::ostream &os, const Outcome &o)
{
	return os << o.rc << " (" << strerror(o.err) << ")";
}

// On success errno is reported as 0 whatever the call left in it, so two successful outcomes
// always compare equal.
template <typename Call>
Outcome
outcome(Call call)
{
	errno = 0;
	int rc = call();
	return { rc, rc == 0 ? 0 : errno };
}

/* call in a child process as the user nobody; root alone can switch. */
template <typename Call>
Outcome
as_nobody(Call call)
{
	int fds[2];
	// -2 means that the call never ran, because the pipe or the change of user failed. No case
	// expects it, so it shows up as a failure.
	Outcome o{ -2, 0 };

	if (pipe(fds) != 0)
		return o;
	// Giving up root cannot be undone, so it happens in a child and the test itself stays root.
	// What the call writes to memory is lost with the child; only the outcome and changes to files
	// come back.
	pid_t pid = fork();
	if (pid == 0) {
		close(fds[0]);
		// The group goes first: once setuid() has given up root, setgid() would be refused.
		if (setgid(65534) == 0 && setuid(65534) == 0)
			o = outcome(call);
		if (write(fds[1], &o, sizeof o) != sizeof o)
			_exit(1);
		// _exit() ends the child without running the exit handlers or flushing the output buffers
		// it copied from the test.
		_exit(0);
	}
	// With its own write end still open, the parent would never see end of file and would hang if
	// the child died without writing.
	close(fds[1]);
	// A short read means that no whole outcome arrived; -3 tells this from a failed change of
	// user.
	if (read(fds[0], &o, sizeof o) != sizeof o)
		o = { -3, 0 };
	close(fds[0]);
	waitpid(pid, nullptr, 0);
	return o;
}

/*
 * The check foresees what the call does, and changes nothing at all, not
 * even the lock file: each case is checked, the root compared whole, and
 * then made for real.
 */
TEST(Kernel, CheckForeseesTheCallAndChangesNothing)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "the unprivileged cases switch users";
	tulmtest::SimRoot sim;
	bind_root(sim);
	const std::string booted = sim.limits();
	const std::string initial = sim.read("kernel/initial");
	KernelLimits k{};
	char db[] = "var/tulm/tulmDB", nodb[] = "/var/nosuch";
	char dir[] = "var/tulm", nl[] = "var/tulm/tulmDB\nx";
	const std::function<void()> none = [] {};
	const struct {
		const char *name;
		std::function<void()> setup;
		int cmd;
		uintptr_t value;
		void *address;
		int err; /* of both */
		bool unprivileged;
	} cases[] = {
		{ "write", none, 124, 0, &k, 0, false },
		{ "write, fault", [&] { sim.fail("124", "EIO"); }, 124, 0, &k,
		    EIO, false },
		{ "write, damaged", [&] { sim.write("kernel/limits", "x"); },
		    124, 0, &k, EIO, false },
		{ "write, halted",
		    [&] { unlink((sim.root + "/kernel/limits").c_str()); }, 124,
		    0, &k, ENOENT, false },
		{ "write, unprivileged", none, 124, 0, &k, EPERM, true },
		{ "write, lock unusable",
		    [&] { mkdir((sim.root + "/kernel/.lock").c_str(), 0755); },
		    124, 0, &k, EISDIR, false },
		{ "write, no structure", none, 124, 0, nullptr, EFAULT, false },
		{ "open", none, 116, 0, db, 0, false },
		{ "open, no file", none, 116, 0, nodb, ENOENT, false },
		{ "open, directory", none, 116, 0, dir, EISDIR, false },
		{ "open, newline", none, 116, 0, nl, EINVAL, false },
		{ "open, unprivileged", none, 116, 0, db, EPERM, true },
		/* a kernel/ anyone may write, and a file only root may */
		{ "open, no access", [&] {
			chmod((sim.root + "/kernel").c_str(), 0777);
			chmod((sim.root + "/var/tulm/tulmDB").c_str(), 0600);
		    }, 116, 0, db, EACCES, true },
		{ "open, damaged", [&] { sim.write("kernel/limits", ""); }, 116,
		    0, db, EIO, false },
		{ "close", none, 116, 0, nullptr, 0, false },
		{ "close, fault", [&] { sim.fail("116", "EBUSY"); }, 116, 0,
		    nullptr, EBUSY, false },
		{ "idle", none, 130, 42, nullptr, 0, false },
		{ "idle, largest uid", none, 130, 4294967295u, nullptr, 0,
		    false },
		{ "idle, past the uid range", none, 130, 4294967296u, nullptr,
		    EINVAL, false },
		{ "lost", none, 135, 7, nullptr, 0, false },
		{ "lost, fault", [&] { sim.fail("135", "ENOSPC"); }, 135, 7,
		    nullptr, ENOSPC, false },
		{ "lost, unprivileged", none, 135, 7, nullptr, EPERM, true },
		{ "initial", none, 145, 0, &k, 0, false },
		{ "initial, unprivileged", none, 145, 0, &k, 0, true },
		{ "initial, missing", [&] {
			unlink((sim.root + "/kernel/initial").c_str());
		    }, 145, 0, &k, ENOENT, false },
		{ "initial, nowhere to put it", none, 145, 0, nullptr, EFAULT,
		    false },
		{ "unknown command", none, 999, 0, nullptr, EINVAL, false },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		sim.write("kernel/limits", booted);
		sim.write("kernel/initial", initial);
		unlink((sim.root + "/kernel/database").c_str());
		unlink((sim.root + "/kernel/faults").c_str());
		unlink((sim.root + "/kernel/.lock").c_str());
		rmdir((sim.root + "/kernel/.lock").c_str());
		chmod((sim.root + "/var/tulm/tulmDB").c_str(), 0644);
		chmod((sim.root + "/kernel").c_str(), 0755);
		c.setup();
		auto before = sim.files();
		k = KernelLimits{};
		k.delta = 99;
		auto check = [&] {
			return limCheck(c.cmd, c.value, c.address);
		};
		auto call = [&] { return limits(c.cmd, c.value, c.address); };
		Outcome foreseen = c.unprivileged ? as_nobody(check) :
		    outcome(check);

		EXPECT_EQ(foreseen, (Outcome{ c.err == 0 ? 0 : -1, c.err }));
		EXPECT_EQ(sim.files(), before);
		EXPECT_EQ(k.delta, 99) << "nothing filled in";
		EXPECT_EQ(c.unprivileged ? as_nobody(call) : outcome(call),
		    foreseen);
	}
}

/*
 * The faults file names the load and the configuration read beside the
 * commands; to limits() they are unknown commands, faulted or not.
 */
TEST(Kernel, FaultsOnlyCallsAreNoCommands)
{
	tulmtest::SimRoot sim;
	bind_root(sim);
	KernelLimits k{};

	// With this fault in place the expected errno is still EINVAL and not EACCES, so the fault is
	// not applied to a call that is no command.
	sim.fail("load", "EACCES");
	for (int cmd : { LIM_CALL_LOAD, LIM_CALL_CONFIG }) {
		errno = 0;
		EXPECT_EQ(limits(cmd, 0, &k), -1) << cmd;
		EXPECT_EQ(errno, EINVAL) << cmd;
		errno = 0;
		EXPECT_EQ(limCheck(cmd, 0, &k), -1) << cmd;
		EXPECT_EQ(errno, EINVAL) << cmd;
	}
	EXPECT_EQ(sim.journal(), "");
}

TEST(Kernel, DatabasePathIsTheOneOpened)
{
	tulmtest::SimRoot sim;
	bind_root(sim);
	char db[] = "/var/../var/tulm/tulmDB";

	errno = EBADF;
	// Null with errno 0 says that no database is open, as opposed to a record that could not be
	// read.
	EXPECT_EQ(limDatabasePath(), nullptr);
	EXPECT_EQ(errno, 0);
	ASSERT_EQ(limits(LIM_CMD_DATABASE, 0, db), 0);
	char *path = limDatabasePath();
	ASSERT_NE(path, nullptr);
	EXPECT_STREQ(path, db);
	free(path);
}

} // namespace
