/*
 * tulmd run on fake control-group trees of every kind and layout: the
 * weights of a run worked out by hand, the statistics it puts into the
 * structure, the usage it carries over runs and restarts, settings made
 * while runs go on, its faults told once while the run goes on for the
 * others, and its status.
 */
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "cgsim.h"
#include "sim.h"

using tulmtest::CgFake;
using tulmtest::CgKind;
using tulmtest::CgSim;
using tulmtest::Result;

namespace {

/* What every group used before the daemon first saw it. */
constexpr uint64_t BASE_USEC = 5000000;
/* A weight that another manager wrote since the last run. */
constexpr long CLOBBER = 7;
/* The CPU time of one clock tick at the booted hz of 100. */
constexpr uint64_t TICK_USEC = 10000;

struct TreeKind {
	CgKind kind;
	bool systemd;
};

/* Every kind of mount in both layouts; a v2 and a v1 one under valgrind. */
std::vector<TreeKind>
trees(void)
{
	if (tulmtest::under_memcheck())
		return { { CgKind::V2, true }, { CgKind::V1Hybrid, false } };
	std::vector<TreeKind> all;
	for (const auto &row : tulmtest::CG_KINDS)
		for (bool systemd : { true, false })
			all.push_back({ row.kind, systemd });
	return all;
}

testing::Message
tree_trace(const TreeKind &k)
{
	const char *name = "";

	for (const auto &row : tulmtest::CG_KINDS)
		if (row.kind == k.kind)
			name = row.name;
	return testing::Message() << name << ", " <<
	    (k.systemd ? "systemd's layout" : "own layout");
}

/* A run that succeeds without a word. */
void
quiet_run(const CgSim &s)
{
	Result r = s.tulmd();

	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, "");
}

/* A user's group with processes and a past the daemon has not seen. */
void
log_in(const CgSim &s, uint32_t uid)
{
	s.tree.add_user(uid);
	s.tree.set_usage(uid, BASE_USEC, 0);
	s.tree.set_populated(uid, true);
}

/* The value of key in the state's line "KIND UID ...", NAN without one. */
double
state_value(const CgSim &s, const char *kind, uint32_t uid, const char *key)
{
	std::string state = "\n" + s.sim.read("kernel/sched");
	std::string head = std::string("\n") + kind + " " +
	    std::to_string(uid) + " ";
	size_t at = state.find(head);

	if (at == std::string::npos)
		return NAN;
	std::string line = state.substr(at + 1, state.find('\n', at + 1) -
	    at - 1);
	size_t k = line.find(std::string(" ") + key + "=");
	if (k == std::string::npos)
		return NAN;
	return strtod(line.c_str() + k + strlen(key) + 2, nullptr);
}

/* Fields of the structure as limsim get prints them. */
std::string
fields(const CgSim &s, std::vector<std::string> names)
{
	names.insert(names.begin(), "get");
	Result r = s.sim.limsim(names);

	EXPECT_EQ(r.status, 0) << r.err;
	return r.out;
}

/* A user of a weight case and what its group holds after the run. */
struct Use {
	uint32_t uid;
	uint64_t usec;	/* CPU time since the base run */
	bool populated;	/* in the run measured; every group is in the base */
	long v2, v1;	/* cpu.weight, cpu.shares after the run */
	bool idle;	/* cpu.idle 1 on v2 after the run */
};

struct WeightCase {
	const char *name;
	const char *database; /* null: none open */
	const char *before;   /* tulmadm set before the base run, or null */
	const char *between;  /* and after it */
	std::vector<Use> users;
	unsigned active_users, active_groups;
	const char *high_usage;
};

/*
 * A base run, in which each user's past is its base, then a run of each
 * user's CPU time (hz 100, tick_cost 2: a second is a usage of 200) after
 * another manager wrote every weight (and on v2 set every group idle).
 * The N active lnodes that are not idle share N times the neutral weight
 * in proportion to E^2 / U, none above twice what its E alone would give.
 */
const WeightCase weight_cases[] = {
	/* E 1/2 each, U 600:200: 1:3 of 200 or 2048; alice's processes
	 * ended but used CPU since the last run, carol's used none: she is
	 * inactive and left as she was */
	{ "equal shares, unequal usage", nullptr, nullptr, nullptr,
	    { { 1000, 3000000, true, 50, 512, false },
	      { 1001, 1000000, false, 150, 1536, false },
	      { 1002, 0, false, CLOBBER, CLOBBER, true } },
	    2, 0, "600" },
	/* E 2/3 and 1/3, U equal: 4:1 */
	{ "shares 2:1", "bob 2\nalice 1\n", nullptr, nullptr,
	    { { 1000, 1000000, true, 160, 1638, false },
	      { 1001, 1000000, true, 40, 410, false } },
	    2, 0, "200" },
	/* staff 1/2 for bob and alice, 1/4 each; carol 1/2: 1:1:4 */
	{ "a group with members", "staff 1\nbob 1 staff\nalice 1 staff\n"
	    "carol 1\n", nullptr, nullptr,
	    { { 1000, 1000000, true, 50, 512, false },
	      { 1001, 1000000, true, 50, 512, false },
	      { 1002, 1000000, true, 200, 2048, false } },
	    3, 1, "200" },
	/* bob and alice without lines are the lost lnode, U 400 against
	 * carol's 200: 1:2, the lost lnode's third split between them */
	{ "the lost lnode", "carol 1\n", nullptr, nullptr,
	    { { 1000, 1000000, true, 33, 341, false },
	      { 1001, 1000000, true, 33, 341, false },
	      { 1002, 1000000, true, 133, 1365, false } },
	    2, 0, "400" },
	/* dave has no line but is idle, not lost: v1's lowest weight, and
	 * on v2 cpu.idle and no weight written; bob and alice as alone */
	{ "the idle lnode", "bob 1\nalice 1\n", "idle=dave", nullptr,
	    { { 1000, 3000000, true, 50, 512, false },
	      { 1001, 1000000, true, 150, 1536, false },
	      { 1003, 1000000, true, CLOBBER, 2, true } },
	    3, 0, "600" },
	/* neutral and none idle, the usage measured all the same */
	{ "share clear", nullptr, "idle=dave", "share=n",
	    { { 1000, 3000000, true, 100, 1024, false },
	      { 1001, 1000000, true, 100, 1024, false },
	      { 1003, 1000000, true, 100, 1024, false } },
	    3, 0, "600" },
};

/* The weight and, on v2, the idle state of u's group after the run. */
void
expect_group(const CgSim &s, const Use &u)
{
	bool v2 = s.tree.kind == CgKind::V2;

	SCOPED_TRACE(u.uid);
	EXPECT_EQ(s.tree.weight(u.uid), v2 ? u.v2 : u.v1);
	if (!v2)
		return;
	EXPECT_EQ(s.tree.read(u.uid, "cpu.idle"), u.idle ? "1\n" : "0\n");
}

TEST(TulmdRun, WritesTheWeightsOfTheDesign)
{
	const std::vector<TreeKind> kinds = trees();

	for (size_t t = 0; t < kinds.size(); t++)
		for (size_t i = 0; i < std::size(weight_cases); i++) {
			const TreeKind &k = kinds[t];
			const WeightCase &c = weight_cases[i];
			/* under valgrind each case on one of the two trees */
			if (tulmtest::under_memcheck() && i % kinds.size() != t)
				continue;
			SCOPED_TRACE(tree_trace(k) << ": " << c.name);
			CgSim s(k.kind, k.systemd);
			bool v2 = k.kind == CgKind::V2;
			uint64_t ticks = 0, lookups = 0;

			if (c.before != nullptr)
				s.set(c.before);
			if (c.database != nullptr)
				s.database(c.database);
			for (const Use &u : c.users)
				log_in(s, u.uid);
			quiet_run(s);
			if (c.between != nullptr)
				s.set(c.between);
			for (const Use &u : c.users) {
				s.tree.write(u.uid, s.tree.weight_file(),
				    std::to_string(CLOBBER) + "\n");
				if (v2)
					s.tree.write(u.uid, "cpu.idle", "1\n");
				s.tree.set_usage(u.uid, BASE_USEC + u.usec, 0);
				s.tree.set_populated(u.uid, u.populated);
				ticks += u.usec / TICK_USEC;
				lookups += 1 + (u.populated || u.usec > 0);
			}
			quiet_run(s);
			for (const Use &u : c.users)
				expect_group(s, u);
			/* each run is a process of its own, its cache empty */
			EXPECT_EQ(fields(s, { "active_users", "active_groups",
			    "high_usage", "tick_count", "cache_misses",
			    "cache_hits_valid", "cache_hits_invalid",
			    "lnodes_replaced" }),
			    "active_users = " + std::to_string(c.active_users) +
			    "\nactive_groups = " +
			    std::to_string(c.active_groups) +
			    "\nhigh_usage = " + c.high_usage +
			    "\ntick_count = " + std::to_string(ticks) +
			    "\ncache_misses = " + std::to_string(lookups) +
			    "\ncache_hits_valid = 0\ncache_hits_invalid = 0"
			    "\nlnodes_replaced = 0\n");
		}
}

/*
 * Each source of a count on v2: ticks with a niced part (charged at
 * asyncnice 0.1), block I/O operations since the base, and the pages held
 * at each run, the base run's too (charged at a click_cost of 1).  On v1
 * the ticks alone have a source, and on a hybrid mount their niced part.
 */
TEST(TulmdRun, CountsEachSource)
{
	const long page = sysconf(_SC_PAGESIZE);

	for (const TreeKind &k : trees()) {
		SCOPED_TRACE(tree_trace(k));
		CgSim s(k.kind, k.systemd);
		bool v2 = k.kind == CgKind::V2;
		bool nice = v2 || k.kind == CgKind::V1Hybrid;

		s.sim.poke({ "click_cost=1" });
		log_in(s, 1000);
		if (v2) {
			s.tree.write(1000, "io.stat", "8:0 rbytes=1 wbytes=2 "
			    "rios=3 wios=4 dbytes=0 dios=0\n");
			s.tree.write(1000, "memory.current",
			    std::to_string(5 * page) + "\n");
		}
		quiet_run(s);
		s.tree.set_usage(1000, BASE_USEC + 2000000, 1000000);
		if (v2) {
			s.tree.write(1000, "io.stat", "8:0 rbytes=1 wbytes=2 "
			    "rios=13 wios=4 dbytes=0 dios=0\n259:0 rbytes=0 "
			    "wbytes=0 rios=0 wios=2 dbytes=0 dios=0\n");
			s.tree.write(1000, "memory.current",
			    std::to_string(3 * page) + "\n");
		}
		quiet_run(s);
		EXPECT_EQ(fields(s, { "tick_count", "bio_count",
		    "click_count" }), std::string("tick_count = 200\n") +
		    (v2 ? "bio_count = 12\nclick_count = 8\n" :
		    "bio_count = 0\nclick_count = 0\n"));
		double decay = strtod(s.sim.get("usage_decay").c_str(),
		    nullptr);
		double ticks = nice ? 100 + 100 * 0.1 : 200;
		double want = v2 ? 5 * decay + ticks * 2 + 12 * 10 + 3 :
		    ticks * 2;
		EXPECT_NEAR(state_value(s, "lnode", 1000, "usage"), want,
		    1e-9 * want);
	}
}

/* Without installed a run changes nothing, in the root or the tree. */
TEST(TulmdRun, InstalledClearDoesNothing)
{
	for (const char *flags : { "flags=3", "flags=0" }) {
		SCOPED_TRACE(flags);
		CgSim s(CgKind::V2, true);

		log_in(s, 1000);
		log_in(s, 1001);
		s.tree.write(1000, "cpu.weight", "7\n");
		s.sim.poke({ flags });
		auto root = s.sim.files();
		auto tree = tulmtest::tree_files(s.tree.root);
		quiet_run(s);
		EXPECT_EQ(s.sim.files(), root);
		EXPECT_EQ(tulmtest::tree_files(s.tree.root), tree);
	}
}

/* A root that was never booted is booted as limsim boot does. */
TEST(TulmdRun, BootsARootThatIsNot)
{
	tulmtest::SimRoot sim(nullptr, tulmtest::CGSIM_PASSWD, false);
	CgFake tree(CgKind::V2, true);
	tulmtest::RunOptions opt;

	opt.env = { "TULM_CGROUP_ROOT=" + tree.root };
	tree.add_user(1000);
	tree.set_populated(1000, true);
	Result r = sim.tulmd({ "--once" }, opt);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(sim.get("flags"), "35");
	EXPECT_EQ(sim.get("hz"), std::to_string(sysconf(_SC_CLK_TCK)));
	EXPECT_EQ(sim.get("active_users"), "1");
	EXPECT_EQ(sim.read("kernel/initial").size(), 360u);
	EXPECT_TRUE(sim.exists("var/tulm/tulmDB"));
}

/* The time of the last run in the state set back by runs deltas. */
void
age_state(const CgSim &s, long runs)
{
	std::string state = s.sim.read("kernel/sched");
	size_t at = state.find(" time=") + 6;
	size_t end = state.find(' ', at);
	long delta = strtol(s.sim.get("delta").c_str(), nullptr, 10);
	long then = strtol(state.substr(at, end - at).c_str(), nullptr, 10);

	s.sim.write("kernel/sched", state.substr(0, at) +
	    std::to_string(then - runs * delta) + state.substr(end));
}

/*
 * Every run of --once is a restart: the usage goes on from the state, a
 * user's first samples are its base, a counter that went back is a group
 * made anew, the runs a stopped daemon missed decay it, and a state that
 * is none of this scheduler's is told and the run starts afresh.
 */
TEST(TulmdRun, UsageKeptOverRestarts)
{
	for (const TreeKind &k : trees()) {
		SCOPED_TRACE(tree_trace(k));
		CgSim s(k.kind, k.systemd);

		/* a half-life of ten runs */
		s.set("delta=60:usagedecay=10m");
		double d = pow(0.5, 0.1), u = 200;
		log_in(s, 1000);
		quiet_run(s);
		EXPECT_TRUE(std::isnan(state_value(s, "lnode", 1000, "usage")));
		s.tree.set_usage(1000, BASE_USEC + 1000000, 0);
		quiet_run(s);
		EXPECT_DOUBLE_EQ(state_value(s, "lnode", 1000, "usage"), u);
		quiet_run(s);
		u *= d;
		EXPECT_DOUBLE_EQ(state_value(s, "lnode", 1000, "usage"), u);
		/* logged out and in between two runs */
		s.tree.remove_user(1000);
		log_in(s, 1000);
		s.tree.set_usage(1000, 500000, 0);
		quiet_run(s);
		u = u * d + 100;
		EXPECT_DOUBLE_EQ(state_value(s, "lnode", 1000, "usage"), u);
		/* ten deltas since the last run: nine runs missed */
		age_state(s, 10);
		quiet_run(s);
		u *= pow(d, 10);
		EXPECT_NEAR(state_value(s, "lnode", 1000, "usage"), u,
		    1e-9 * u);
		EXPECT_EQ(s.runs(), 5u);

		s.sim.write("kernel/sched", "tulmd-state 1 runs=x\n");
		s.tree.set_usage(1000, 900000, 0);
		Result r = s.tulmd();
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "tulmd: " + s.sim.root + "/kernel/sched:1: "
		    "not a state of this scheduler; starting afresh\n");
		EXPECT_EQ(s.runs(), 1u);
		EXPECT_TRUE(std::isnan(state_value(s, "lnode", 1000, "usage")));
		EXPECT_EQ(state_value(s, "user", 1000, "usec"), 900000);
	}
}

/*
 * A field of the structure as a number, -1 when limsim cannot tell it; it
 * checks nothing itself, for the loops of forked children.
 */
long long
field(const tulmtest::SimRoot &sim, const char *name)
{
	Result r = sim.limsim({ "get", name });
	size_t eq = r.out.find(" = ");

	return r.status == 0 && eq != std::string::npos ?
	    strtoll(r.out.c_str() + eq + 3, nullptr, 10) : -1;
}

/* Runs body in a child process; its count of faults is the exit status. */
pid_t
fork_loop(const std::function<int(void)> &body)
{
	pid_t pid = fork();

	if (pid == 0)
		_exit(std::min(body(), 100));
	return pid;
}

/*
 * Runs and sets at once: every set is in the structure right after it
 * (no run put an older one back), and the statistics after each run are
 * every run's (no set put older ones back).
 */
TEST(TulmdRun, SetsRacingRunsLoseNothing)
{
	const int rounds = tulmtest::under_memcheck() ? 4 : 40;
	CgSim s(CgKind::V2, true);

	log_in(s, 1000);
	pid_t runs = fork_loop([&] {
		int bad = 0;
		for (int i = 0; i < rounds; i++) {
			/* one tick more each run, the first run the base */
			auto ticks = static_cast<uint64_t>(i);
			s.tree.set_usage(1000, BASE_USEC + ticks * TICK_USEC,
			    0);
			bad += s.tulmd().status != 0;
			bad += field(s.sim, "tick_count") != i;
		}
		return bad;
	});
	pid_t sets = fork_loop([&] {
		int bad = 0;
		for (int i = 0; i < rounds; i++) {
			std::string delta = std::to_string(10 + i);
			bad += s.sim.tulmadm({ "set", "delta=" + delta +
			    ":maxushare=" + delta }).status != 0;
			bad += field(s.sim, "delta") != 10 + i;
		}
		return bad;
	});
	for (pid_t pid : { runs, sets }) {
		int st;
		ASSERT_EQ(waitpid(pid, &st, 0), pid);
		EXPECT_TRUE(WIFEXITED(st)) << st;
		EXPECT_EQ(WEXITSTATUS(st), 0) << (pid == runs ? "runs" :
		    "sets");
	}
	EXPECT_EQ(field(s.sim, "delta"), 10 + rounds - 1);
	EXPECT_EQ(s.sim.get("maxushare"), std::to_string(10 + rounds - 1));
	EXPECT_EQ(field(s.sim, "tick_count"), rounds - 1);
	EXPECT_EQ(s.runs(), static_cast<unsigned long>(rounds));
}

/* What a run told, the root's and the tree's paths as ROOT and TREE. */
std::string
told(const CgSim &s, const Result &r)
{
	std::string text = r.err;

	for (const auto &[path, name] : { std::pair{ s.tree.root, "TREE" },
	    std::pair{ s.sim.root, "ROOT" } })
		for (size_t at; (at = text.find(path)) != std::string::npos;)
			text.replace(at, path.size(), name);
	return text;
}

/*
 * A database with each kind of error is told with its file and line, and
 * the run goes on without it: a run of its own has no database before, so
 * every user one share, bob and alice at 1:3 for their usage of 3:1.
 */
TEST(TulmdFaults, BadDatabases)
{
	const struct {
		std::string text, message;
	} cases[] = {
		{ "bob 1\nalice\n", "2: wrong number of fields, not NAME "
		    "SHARES [GROUP]" },
		{ "bob 1 staff x\n", "1: wrong number of fields, not NAME "
		    "SHARES [GROUP]" },
		{ "# none\nbob 0\n", "2: shares must be a whole number from "
		    "1 to 4294967295: 0" },
		{ "bob 4294967296\n", "1: shares must be a whole number from "
		    "1 to 4294967295: 4294967296" },
		{ "bob 1\nnosuch 1\n", "2: unknown user 'nosuch'" },
		{ "staff 1\nbob 1 nosuch\n", "2: unknown user 'nosuch'" },
		{ "bob 1\n\nbob 2\n", "3: user 'bob' is on line 1 already" },
		{ "bob 1 staff\n", "1: group 'staff' names no line" },
		{ "bob 1 alice\nalice 1 bob\n", "1: groups form a cycle: "
		    "bob -> alice -> bob" },
		{ std::string("bob 1\n\0 1\n", 9), "2: holds a NUL byte" },
	};

	CgSim s(CgKind::V2, true);
	uint64_t run = 0;

	log_in(s, 1000);
	log_in(s, 1001);
	quiet_run(s);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.message);
		/* usage 3:1 each run keeps the sums at 3:1 */
		run++;
		s.database(c.text);
		s.tree.set_usage(1000, BASE_USEC + run * 3000000, 0);
		s.tree.set_usage(1001, BASE_USEC + run * 1000000, 0);
		Result r = s.tulmd();
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "tulmd: /var/tulm/tulmDB:" + c.message + "\n");
		EXPECT_EQ(s.tree.weight(1000), 50);
		EXPECT_EQ(s.tree.weight(1001), 150);
		EXPECT_EQ(s.runs(), run + 1);
	}
}

/*
 * A missing database file, a file of a group that cannot be read and a
 * group gone since the last run: the message of each (none for a user who
 * logged out), and the weights of the others written.  Usage 3:1:1 of
 * equal shares gives 1:3:3 of 300; bob without a usage read sits at his
 * bound of 200, and the others share the rest.
 */
TEST(TulmdFaults, RunGoesOnForTheOthers)
{
	const struct {
		const char *name;
		std::function<void(const CgSim &)> fault;
		const char *message;
		long bob, others; /* the weights after the run */
	} cases[] = {
		{ "no database file", [](const CgSim &s) {
			s.database("alice 1\n");
			unlink((s.sim.root + "/var/tulm/tulmDB").c_str());
		    }, "tulmd: /var/tulm/tulmDB: No such file or directory\n",
		    43, 129 },
		{ "an unreadable file", [](const CgSim &s) {
			std::string f = s.tree.file(1000, "cpu.stat");
			unlink(f.c_str());
			mkdir(f.c_str(), 0755);
		    }, "tulmd: TREE/user.slice/user-1000.slice/cpu.stat: not a "
		    "regular file\n", 200, 50 },
		{ "a file of nonsense", [](const CgSim &s) {
			s.tree.write(1000, "cgroup.events", "populated x\n");
		    }, "tulmd: TREE/user.slice/user-1000.slice/cgroup.events: "
		    "unexpected content\n", 43, 129 },
		{ "a group gone", [](const CgSim &s) {
			s.tree.remove_user(1000);
		    }, "", -1, 100 },
	};

	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		CgSim s(CgKind::V2, true);

		for (uint32_t uid : { 1000u, 1001u, 1002u })
			log_in(s, uid);
		quiet_run(s);
		s.tree.set_usage(1000, BASE_USEC + 3000000, 0);
		s.tree.set_usage(1001, BASE_USEC + 1000000, 0);
		s.tree.set_usage(1002, BASE_USEC + 1000000, 0);
		c.fault(s);
		Result r = s.tulmd();
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(told(s, r), c.message);
		EXPECT_EQ(s.tree.weight(1000), c.bob);
		EXPECT_EQ(s.tree.weight(1001), c.others);
		EXPECT_EQ(s.tree.weight(1002), c.others);
		EXPECT_EQ(s.runs(), 2u);
	}
}

/*
 * The daemon serving, a run a second: the database in force kept while
 * the file has an error, each fault told once while it lasts (a missing
 * file is met at every run) and a new one told again, a user who logged
 * out no fault, the lnode cache kept from run to run, and at SIGTERM every
 * weight back to neutral and status 0.
 */
TEST(TulmdServe, FaultsToldOnceAndNeutralAtTheEnd)
{
	CgSim s(CgKind::V2, true);

	s.set("delta=1");
	s.database("bob 2\nalice 1\n");
	for (uint32_t uid : { 1000u, 1001u, 1002u })
		log_in(s, uid);
	Result r = s.serve([&] {
		ASSERT_TRUE(s.wait_runs(1));
		/* a run lasts milliseconds, the wait a second */
		for (uint32_t uid : { 1000u, 1001u, 1002u })
			s.tree.set_usage(uid, BASE_USEC + 1000000, 0);
		s.sim.write("var/tulm/tulmDB", "bob 2\nalice\n");
		/* in place: the daemon keeps the files of a group open, and
		 * reads a watched one again once something wrote it */
		s.tree.write(1001, "cgroup.events", "populated x\n");
		ASSERT_EQ(s.runs(), 1u) << "too slow a machine";
		ASSERT_TRUE(s.wait_runs(2));
		/* E 1/2, 1/4 and 1/4 for bob, alice and carol (lost, with no
		 * line) in the database still in force: usage alike, 4:1:1 */
		EXPECT_EQ(s.tree.weight(1000), 200);
		EXPECT_EQ(s.tree.weight(1001), 50);
		EXPECT_EQ(s.tree.weight(1002), 50);
		/* the fault of alice's group mended, told no more */
		s.tree.write(1001, "cgroup.events", "populated 1\n");
		/* a fault met at every run from now on */
		unlink((s.sim.root + "/var/tulm/tulmDB").c_str());
		s.tree.remove_user(1002);
		ASSERT_TRUE(s.wait_runs(4));
	});

	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(told(s, r),
	    "tulmd: /var/tulm/tulmDB:2: wrong number of fields, not NAME "
	    "SHARES [GROUP]\n"
	    "tulmd: TREE/user.slice/user-1001.slice/cgroup.events: "
	    "unexpected content\n"
	    "tulmd: /var/tulm/tulmDB: No such file or directory\n");
	for (uint32_t uid : { 1000u, 1001u }) {
		EXPECT_EQ(s.tree.weight(uid), 100) << uid;
		EXPECT_EQ(s.tree.read(uid, "cpu.idle"), "0\n") << uid;
	}
	/* bob, alice and carol (no line) seen first, then again each run */
	EXPECT_EQ(s.sim.get("cache_misses"), "3");
	EXPECT_EQ(s.sim.get("cache_hits_valid"), "6");
	EXPECT_EQ(s.sim.get("cache_hits_invalid"), "1");
	EXPECT_EQ(s.runs(), 4u);
}

/*
 * The daemon serving reads a user's weight and cpu.idle again only when
 * something wrote them: what another manager writes is put back at the
 * next run all the same.
 */
TEST(TulmdServe, AnotherManagersWritesArePutBackAtTheNextRun)
{
	CgSim s(CgKind::V2, true);

	s.set("delta=1");
	for (uint32_t uid : { 1000u, 1001u })
		log_in(s, uid);
	Result r = s.serve([&] {
		ASSERT_TRUE(s.wait_runs(1));
		s.tree.write(1000, "cpu.weight", "7\n");
		s.tree.write(1001, "cpu.idle", "1\n");
		ASSERT_EQ(s.runs(), 1u) << "too slow a machine";
		ASSERT_TRUE(s.wait_runs(2));
		EXPECT_EQ(s.tree.weight(1000), 100);
		EXPECT_EQ(s.tree.read(1001, "cpu.idle"), "0\n");
	});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(told(s, r), "");
}

/*
 * The kernel's own faults are told once while they last, as the others
 * are: a database record that cannot be read (the database in force
 * kept), and over a forced boot, the statistics taken as the scheduler's
 * from the new journal's length, not the old one's.
 */
TEST(TulmdServe, TheKernelsFaultsToldOnceAndABootFollowed)
{
	CgSim s(CgKind::V2, true);

	s.set("delta=1");
	s.database("bob 2\n");
	for (uint32_t uid : { 1000u, 1001u })
		log_in(s, uid);
	Result r = s.serve([&] {
		ASSERT_TRUE(s.wait_runs(1));
		std::string record = s.sim.root + "/kernel/database";
		ASSERT_EQ(rename(record.c_str(), (record + ".x").c_str()), 0);
		ASSERT_EQ(mkdir(record.c_str(), 0755), 0);
		ASSERT_TRUE(s.wait_runs(3));
		ASSERT_EQ(rmdir(record.c_str()), 0);
		ASSERT_EQ(rename((record + ".x").c_str(), record.c_str()), 0);
		ASSERT_EQ(s.sim.limsim({ "boot", "--force" }).status, 0);
		s.set("delta=1");
		ASSERT_TRUE(s.wait_runs(1));
		size_t since = s.sim.read("kernel/sched").find(" since=");
		ASSERT_NE(since, std::string::npos);
		EXPECT_LE(std::stoul(s.sim.read("kernel/sched").substr(since +
		    7)), s.sim.journal().size());
	});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(told(s, r), "tulmd: ROOT/kernel/database: Is a directory\n");
}

/* The blank-separated words of each line of text. */
std::vector<std::vector<std::string>>
cells(const std::string &text)
{
	std::vector<std::vector<std::string>> rows;

	for (const std::string &line : tulmtest::lines(text)) {
		rows.emplace_back();
		for (size_t at = line.find_first_not_of(' ');
		    at != std::string::npos;
		    at = line.find_first_not_of(' ', at)) {
			size_t end = std::min(line.find(' ', at), line.size());
			rows.back().push_back(line.substr(at, end - at));
			at = end;
		}
	}
	return rows;
}

/*
 * The table of the last run: a lost lnode's users (alice and bob, and
 * 3000 with no name, inactive), carol on her line and dave idle; without
 * a run, the message and status 1.
 */
TEST(TulmdStatus, TheLastRun)
{
	CgSim s(CgKind::V2, true);

	for (const char *j : { "", "-j" }) {
		std::vector<std::string> args = { "status" };
		if (*j != '\0')
			args.push_back(j);
		Result r = s.tulmd(args);
		EXPECT_EQ(r.status, 1) << j;
		EXPECT_EQ(r.out, "") << j;
		EXPECT_EQ(told(s, r), "tulmd: ROOT/kernel/sched: no run of the "
		    "scheduler yet\n") << j;
	}
	s.set("idle=dave");
	s.database("carol 1\n");
	for (uint32_t uid : { 1000u, 1001u, 1002u, 1003u, 3000u })
		log_in(s, uid);
	quiet_run(s);
	for (uint32_t uid : { 1000u, 1001u, 1002u, 1003u })
		s.tree.set_usage(uid, BASE_USEC + 1000000, 0);
	s.tree.set_populated(3000, false);
	quiet_run(s);

	Result r = s.tulmd({ "status" });
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	/* cell by cell: the columns take the widths of their cells */
	EXPECT_EQ(cells(r.out), (std::vector<std::vector<std::string>>{
	    { "NAME", "UID", "GROUP", "SHARES", "ENTITLEMENT", "USAGE",
	      "SHAREPRI", "WEIGHT", "CPU" },
	    { "bob", "1000", "-", "1", "0.333333", "400", "3600", "33",
	      "25.0%" },
	    { "alice", "1001", "-", "1", "0.333333", "400", "3600", "33",
	      "25.0%" },
	    { "carol", "1002", "-", "1", "0.333333", "200", "1800", "133",
	      "25.0%" },
	    { "dave", "1003", "-", "1", "0.333333", "200", "1800", "idle",
	      "25.0%" },
	    { "3000", "3000", "-", "1", "-", "400", "-", "-", "-" },
	}));

	r = s.tulmd({ "status", "-j" });
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(tulmtest::json_view("check", r.out).status, 0) << r.out;
	size_t at = r.out.find("\"time\":"), end = r.out.find(',', at);
	ASSERT_NE(end, std::string::npos) << r.out;
	EXPECT_EQ(r.out.substr(0, at) + "\"time\":T" + r.out.substr(end),
	    "{\"layout\":\"systemd\",\"runs\":2,\"time\":T,\"users\":["
	    "{\"active\":true,\"cpu_share\":0.25,\"entitlement\":"
	    "0.3333333333333333,\"group\":null,\"idle\":false,\"lnode\":901,"
	    "\"name\":\"bob\",\"sharepri\":3600.0,\"shares\":1,\"uid\":1000,"
	    "\"usage\":400.0,\"weight\":33},"
	    "{\"active\":true,\"cpu_share\":0.25,\"entitlement\":"
	    "0.3333333333333333,\"group\":null,\"idle\":false,\"lnode\":901,"
	    "\"name\":\"alice\",\"sharepri\":3600.0,\"shares\":1,"
	    "\"uid\":1001,\"usage\":400.0,\"weight\":33},"
	    "{\"active\":true,\"cpu_share\":0.25,\"entitlement\":"
	    "0.3333333333333333,\"group\":null,\"idle\":false,"
	    "\"lnode\":1002,\"name\":\"carol\",\"sharepri\":1800.0,"
	    "\"shares\":1,\"uid\":1002,\"usage\":200.0,\"weight\":133},"
	    "{\"active\":true,\"cpu_share\":0.25,\"entitlement\":"
	    "0.3333333333333333,\"group\":null,\"idle\":true,"
	    "\"lnode\":1003,\"name\":\"dave\",\"sharepri\":1800.0,"
	    "\"shares\":1,\"uid\":1003,\"usage\":200.0,\"weight\":1},"
	    "{\"active\":false,\"cpu_share\":0.0,\"entitlement\":"
	    "0.3333333333333333,\"group\":null,\"idle\":false,"
	    "\"lnode\":901,\"name\":\"3000\",\"sharepri\":3600.0,"
	    "\"shares\":1,\"uid\":3000,\"usage\":400.0,\"weight\":0}],"
	    "\"version\":\"v2\"}\n");
}

/* Command lines tulmd refuses: the usage and status 1, nothing run. */
TEST(TulmdStatus, RefusedCommandLines)
{
	const std::vector<std::string> cases[] = {
		{ "status", "-x" }, { "status", "-j", "-j" }, { "--uids" },
		{ "--uids", "5" }, { "--uids", "9-5" }, { "--uids", "-5" },
		{ "--bogus" }, { "once" },
	};
	CgSim s(CgKind::V2, true);

	log_in(s, 1000);
	for (const auto &args : cases) {
		Result r = s.tulmd(args);
		EXPECT_EQ(r.status, 1) << args.back();
		EXPECT_EQ(r.out, "") << args.back();
		EXPECT_EQ(r.err, "usage: tulmd [--once] [--uids FIRST-LAST]\n"
		    "       tulmd status [-j]\n") << args.back();
	}
	EXPECT_FALSE(s.sim.exists("kernel/sched"));
}

} // namespace
