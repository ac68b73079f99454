/*
 * The simulated kernel's commands, called through limits() in a sim root of
 * each test's own (the library decides its root once per process, so every
 * test runs in a process of its own, as ctest runs them).
 */
#include "liblim.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "lim_sim.h"
#include "sim.h"

namespace {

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
	ASSERT_EQ(symlink("/etc/limconf", (base + "var/abs").c_str()), 0);
	ASSERT_EQ(symlink("../../etc/limconf", (base + "var/tulm/rel").c_str()), 0);
	ASSERT_EQ(symlink("../../../../../..", (base + "var/up").c_str()), 0);
	ASSERT_EQ(symlink("/tmp", (base + "var/tmp").c_str()), 0);
	ASSERT_EQ(symlink("loop", (base + "var/loop").c_str()), 0);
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
		{ "var/fifo", EINVAL },
		{ "var/tulm/tulmDB\nx", EINVAL },
		{ "", ENOENT },
	};
	for (const auto &c : cases) {
		std::string before = sim.journal();
		errno = 0;
		int rc = limits(LIM_CMD_DATABASE, 0, const_cast<char *>(c.path));
		if (c.err == 0) {
			EXPECT_EQ(rc, 0) << c.path << ": " << strerror(errno);
			EXPECT_EQ(sim.read("kernel/database"),
			    std::string(c.path) + "\n");
			EXPECT_EQ(sim.journal(),
			    before + "116 " + c.path + "\n");
			EXPECT_EQ(sim.get("flags"), "51") << "fileopen bit";
		} else {
			EXPECT_EQ(rc, -1) << c.path;
			EXPECT_EQ(errno, c.err) << c.path;
			EXPECT_EQ(sim.journal(), before) << c.path;
		}
		ASSERT_EQ(limits(LIM_CMD_DATABASE, 0, nullptr), 0);
		EXPECT_FALSE(sim.exists("kernel/database"));
	}
}

TEST(Database, ClosingWhenNoneIsOpenSucceeds)
{
	tulmtest::SimRoot sim;
	bind_root(sim);

	EXPECT_EQ(limits(LIM_CMD_DATABASE, 0, nullptr), 0);
	EXPECT_EQ(limits(LIM_CMD_DATABASE, 0, nullptr), 0);
	EXPECT_EQ(sim.journal(), "116 -\n116 -\n");
	/* the stored byte follows the record */
	EXPECT_EQ(static_cast<unsigned char>(sim.limits()[3]), 0x23);
}

TEST(Kernel, WholeWriteKeepsTheKernelsOwnFields)
{
	tulmtest::SimRoot sim;
	bind_root(sim);
	KernelLimits k{};

	sim.poke({ "idle_uid=7", "lost_uid=8" });
	ASSERT_EQ(limits(LIM_CMD_DATABASE, 0,
	    const_cast<char *>("var/tulm/tulmDB")), 0);
	k.flags = 0xff & ~0x30u; /* fileopen and installed clear */
	k.delta = 9;
	k.idle_uid = 1;
	k.lost_uid = 2;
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
	EXPECT_EQ(journal, "116 var/tulm/tulmDB\n124 " + tulmtest::hex(bytes) +
	    "\n");
}

TEST(Kernel, LnodesInitialAndUnknownCommands)
{
	tulmtest::SimRoot sim;
	bind_root(sim);
	KernelLimits k{};
	uint32_t scratch = 0x12345678;

	EXPECT_EQ(limits(LIM_CMD_IDLE, 42, nullptr), 0);
	EXPECT_EQ(limits(LIM_CMD_LOST, 4294967295u, nullptr), 0);
	EXPECT_EQ(sim.get("idle_uid"), "42");
	EXPECT_EQ(sim.get("lost_uid"), "4294967295");
	EXPECT_EQ(sim.journal(), "130 42\n135 4294967295\n");

	sim.poke({ "--initial", "delta=77" });
	EXPECT_EQ(limits(LIM_CMD_INITIAL, reinterpret_cast<uintptr_t>(&scratch),
	    &k), 0);
	EXPECT_EQ(k.delta, 77);
	EXPECT_EQ(scratch, 0x12345678u);

	errno = 0;
	EXPECT_EQ(limits(999, 0, nullptr), -1);
	EXPECT_EQ(errno, EINVAL);

	sim.write("kernel/initial", "short");
	EXPECT_EQ(limits(LIM_CMD_INITIAL, 0, &k), -1);
	EXPECT_EQ(errno, EIO);
	unlink((sim.root + "/kernel/initial").c_str());
	EXPECT_EQ(limits(LIM_CMD_INITIAL, 0, &k), -1);
	EXPECT_EQ(errno, ENOENT);
	EXPECT_EQ(sim.journal(), "130 42\n135 4294967295\n");
}

TEST(Kernel, InjectedFaultsFailAndChangeNothing)
{
	tulmtest::SimRoot sim;
	bind_root(sim);
	KernelLimits k{};

	sim.fail("124", "EIO");
	sim.fail("116", "EACCES");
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
	EXPECT_EQ(sim.journal(), "135 1\n");

	sim.fail("135", "EIO");
	EXPECT_EQ(sim.read("kernel/faults"),
	    "124 EIO\n116 EACCES\n130 28\n145 ENOMEM\nload EACCES\n135 EIO\n");
	sim.fail("124", "EPERM");
	EXPECT_EQ(sim.read("kernel/faults"),
	    "116 EACCES\n130 28\n145 ENOMEM\nload EACCES\n135 EIO\n124 EPERM\n");
	EXPECT_EQ(sim.limsim({ "fail", "--clear" }).status, 0);
	EXPECT_FALSE(sim.exists("kernel/faults"));
}

} // namespace
