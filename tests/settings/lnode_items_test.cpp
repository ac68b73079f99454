/*
 * The owners of the lost and idle lnodes, looked up in the test's own
 * password file, and set -d restoring the defaults completely.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sim.h"

using tulmtest::Result;
using tulmtest::SimRoot;

namespace {

/* Users without the default owners of the lnodes. */
const char NO_DEFAULT_USERS[] =
    "root:x:0:0::/:/bin/sh\n"
    "bob:x:1000:1000::/:/bin/sh\n"
    "007:x:3000:3000:digits:/:/bin/sh\n";

struct Owner {
	const char *arg;
	const char *journal; /* the lnode calls before the structure */
};

TEST(Lnodes, NamesFirstThenUids)
{
	const Owner cases[] = {
		{ "lost=bob", "135 1000\n" },
		{ "idle=alice", "130 1001\n" },
		{ "lost=1234", "135 2000\n" },	/* a user named 1234 */
		{ "idle=2000", "130 2000\n" },	/* no such name: a uid */
		{ "lost=0", "135 0\n" },	/* never compared with root */
		{ "lost=Root", nullptr },
		{ "lost=4294967295", "135 4294967295\n" },
		{ "lost", "135 901\n" },
		{ "idle=", "130 900\n" },
		{ "lost=bob:lost=alice", "135 1001\n" },
		{ "lost=bob:idle=bob", "130 1000\n135 1000\n" },
	};
	for (const auto &c : cases) {
		SimRoot sim;
		Result r = sim.tulmadm({ "set", c.arg });
		if (c.journal == nullptr) {
			EXPECT_EQ(r.err, "tulmadm: Lost user 'Root' doesn't "
			    "exist\n");
			EXPECT_EQ(r.status, 2);
			EXPECT_EQ(sim.journal(), "");
			continue;
		}
		EXPECT_EQ(r.status, 0) << c.arg << ": " << r.err;
		std::string j = sim.journal();
		EXPECT_EQ(j.substr(0, j.find("124 ")), c.journal) << c.arg;
	}
}

TEST(Lnodes, RefusedOwners)
{
	const struct {
		const char *arg;
		const char *err;
	} cases[] = {
		{ "lost=root", "lost lnode can not be set to \"root\".\n" },
		{ "lost=123abc", "Lost user '123abc' doesn't exist\n" },
		{ "idle=123abc", "Idle user '123abc' doesn't exist\n" },
		{ "lost=nosuch", "Lost user 'nosuch' doesn't exist\n" },
		{ "idle=-1", "Idle user '-1' doesn't exist\n" },
		{ "lost=4294967296", "Lost user '4294967296' doesn't exist\n" },
		{ "idle=99999999999999999999",
		    "Idle user '99999999999999999999' doesn't exist\n" },
		{ "idle=1 ", "Idle user '1 ' doesn't exist\n" },
		{ "lost=%s%n", "Lost user '%s%n' doesn't exist\n" },
		{ "idle=\xff\xfe", "Idle user '\xff\xfe' doesn't exist\n" },
	};
	SimRoot sim;
	std::string limits = sim.limits();

	for (const auto &c : cases) {
		Result r = sim.tulmadm({ "set", c.arg });
		EXPECT_EQ(r.err, std::string("tulmadm: ") + c.err) << c.arg;
		EXPECT_EQ(r.status, 2) << c.arg;
	}
	EXPECT_EQ(sim.journal(), "");
	EXPECT_EQ(sim.limits(), limits);
}

TEST(Lnodes, MissingDefaultUsersAreFatalForItems)
{
	SimRoot sim(nullptr, NO_DEFAULT_USERS);

	Result r = sim.tulmadm({ "set", "lost" });
	EXPECT_EQ(r.err, "tulmadm: Lost user 'tulmlost' doesn't exist\n");
	EXPECT_EQ(r.status, 2);
	r = sim.tulmadm({ "set", "-d", "idle=" });
	EXPECT_EQ(r.err, "tulmadm: Idle user 'tulmidle' doesn't exist\n");
	EXPECT_EQ(r.status, 2);
	std::string before = sim.journal();
	r = sim.tulmadm({ "set", "idle=007" });
	EXPECT_EQ(r.status, 0) << "a digit-named user is a name first";
	EXPECT_EQ(sim.journal().substr(before.size(), 9), "130 3000\n");
}

TEST(Lnodes, DefaultsFallBackToTheInitialOwners)
{
	SimRoot sim(nullptr, NO_DEFAULT_USERS);

	sim.poke({ "--initial", "idle_uid=55", "lost_uid=66" });
	Result r = sim.tulmadm({ "set", "-d" });
	EXPECT_EQ(r.status, 0) << r.err;
	std::string j = sim.journal();
	EXPECT_EQ(j.substr(0, j.find("124 ")),
	    "116 /var/tulm/tulmDB\n130 55\n135 66\n");
}

/* set -d: the default database, the default owners, the defaults. */
TEST(Lnodes, DefaultsRestoreEverything)
{
	SimRoot sim;

	sim.poke({ "--initial", "flags=128", "delta=6", "swtch_count=9",
	    "idle_uid=1", "lost_uid=2" });
	/* reserved bytes travel with the defaults */
	std::string initial = sim.read("kernel/initial");
	initial[5] = 'R';
	initial[359] = 'Z';
	sim.write("kernel/initial", initial);
	sim.poke({ "flags=32", "delta=5", "swtch_count=3" });
	Result r = sim.tulmadm({ "set", "-d" });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(sim.limsim({ "get", "flags", "delta", "swtch_count",
	    "idle_uid", "lost_uid" }).out,
	    "flags = 191\ndelta = 6\nswtch_count = 9\nidle_uid = 900\n"
	    "lost_uid = 901\n");
	EXPECT_EQ(sim.read("kernel/database"), "/var/tulm/tulmDB\n");
	/* byte for byte the initial structure but for flags and the owners */
	initial[3] = '\xbf';
	initial.replace(172, 8, std::string("\0\0\x03\x85\0\0\x03\x84", 8));
	EXPECT_EQ(sim.limits(), initial);

	/* with the database open already, none is opened */
	std::string before = sim.journal();
	r = sim.tulmadm({ "set", "-d", "lost=bob" });
	EXPECT_EQ(r.status, 0) << r.err;
	std::string j = sim.journal().substr(before.size());
	EXPECT_EQ(j.substr(0, j.find("124 ")), "130 900\n135 1000\n");
}

/* The report after set -v names the owners now in force, not the old ones. */
TEST(Lnodes, VerboseReportShowsTheNewOwners)
{
	SimRoot sim;

	sim.poke({ "idle_uid=1000", "lost_uid=0" });
	Result r = sim.tulmadm({ "set", "-v", "idle=alice:lost=bob" });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_NE(r.out.find("\nIdle lnode = alice\nLost lnode = bob\n"),
	    std::string::npos) << r.out;
}

} // namespace
