/*
 * The users' groups on fake trees: what a scan reads from every kind of
 * file and mount, the warnings of its faults (each once while it lasts),
 * the writes made only when a value differs, the own layout's moves, and
 * the release.  As root, a group of the test's own on this machine's cpu
 * hierarchy.
 */
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/inotify.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cgroup.h"
#include "cgtest.h"
#include "cgtree.h"
#include "sim.h"

using cgtest::Scan;
using cgtest::Tree;
using tulmtest::CgFake;
using tulmtest::CgKind;

namespace {

constexpr unsigned ALL_V2 = CG_HAVE_POPULATED | CG_HAVE_USAGE | CG_HAVE_NICE |
    CG_HAVE_IO | CG_HAVE_MEMORY | CG_HAVE_WEIGHT | CG_HAVE_IDLE;
constexpr unsigned ALL_V1 = CG_HAVE_POPULATED | CG_HAVE_USAGE |
    CG_HAVE_WEIGHT;
constexpr unsigned ALL_HYBRID = ALL_V1 | CG_HAVE_NICE;

constexpr CgKind KINDS[] = { CgKind::V2, CgKind::V1Separate,
	CgKind::V1Comounted, CgKind::V1Hybrid };

unsigned
all_of(CgKind kind)
{
	return kind == CgKind::V2 ? ALL_V2 :
	    kind == CgKind::V1Hybrid ? ALL_HYBRID : ALL_V1;
}

TEST(CgScan, EveryKindAndLayout)
{
	for (CgKind kind : KINDS)
		for (bool systemd : { true, false }) {
			CgFake fake(kind, systemd);
			fake.add_user(1001);
			fake.add_user(1000);
			fake.set_usage(1000, 5000, 700);
			fake.set_populated(1000, true);
			Tree tree(fake);
			Scan s = cgtest::scan(tree.t);
			const std::string where = fake.group("", 1000);

			EXPECT_EQ(s.err, "") << where;
			ASSERT_EQ(s.users.size(), 2u) << where;
			EXPECT_EQ(s.users[0].uid, 1000u) << where;
			EXPECT_EQ(s.users[1].uid, 1001u) << where;
			const CgUser &u = s.users[0];
			EXPECT_EQ(u.have, all_of(kind)) << where;
			EXPECT_TRUE(u.populated) << where;
			EXPECT_FALSE(s.users[1].populated) << where;
			EXPECT_EQ(u.usage_usec, 5000u) << where;
			EXPECT_EQ(u.nice_usec,
			    (u.have & CG_HAVE_NICE) != 0 ? 700u : 0u) << where;
			EXPECT_EQ(u.weight,
			    static_cast<uint32_t>(fake.neutral())) << where;
		}
}

enum How { TEXT, MISSING, DIRECTORY, FIFO, LINK };

/* What a cpu.stat that cannot be read takes away. */
constexpr unsigned USAGE = CG_HAVE_USAGE | CG_HAVE_NICE;

uint64_t usage(const CgUser &u) { return u.usage_usec; }
uint64_t nice(const CgUser &u) { return u.nice_usec; }
uint64_t ios(const CgUser &u) { return u.io_ops; }
uint64_t memory(const CgUser &u) { return u.memory_bytes; }
uint64_t weight(const CgUser &u) { return u.weight; }
uint64_t idle(const CgUser &u) { return u.idle; }
uint64_t populated(const CgUser &u) { return u.populated; }

/* Puts file of uid's group in the state how says. */
void
spoil(const CgFake &fake, uint32_t uid, const char *file, How how,
    const std::string &text)
{
	const std::string path = fake.file(uid, file);

	if (how != TEXT) {
		ASSERT_EQ(unlink(path.c_str()), 0) << path;
	}
	switch (how) {
	case TEXT:
		tulmtest::write_file(path, text);
		break;
	case MISSING:
		break;
	case DIRECTORY:
		ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
		break;
	case FIFO:
		ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
		break;
	case LINK:
		tulmtest::write_file(path + ".real", "100\n");
		ASSERT_EQ(symlink((path + ".real").c_str(), path.c_str()), 0);
		break;
	}
}

TEST(CgScan, FileEdgeCases)
{
	constexpr CgKind V2 = CgKind::V2, V1 = CgKind::V1Separate;
	constexpr CgKind HYBRID = CgKind::V1Hybrid;
	static const char BAD[] = "unexpected content";
	static const char NOT_FILE[] = "not a regular file";
	static const char NO_FILE[] = "No such file or directory";
	static const char LOOP[] = "Too many levels of symbolic links";
	const std::string max = "18446744073709551615";
	const std::string big = [] {
		std::string s;
		for (int i = 0; i < 20000; i++)
			s += "other_key_" + std::to_string(i) + " 0\n";
		return s + "populated 1\n";
	}();
	const struct {
		CgKind kind;
		const char *file;
		How how;
		std::string text;
		unsigned lost;			 /* the part it takes away */
		uint64_t (*get)(const CgUser &); /* else the value it gives */
		uint64_t value;
		const char *cause;		 /* of the warning, "" none */
	} cases[] = {
		{ V2, "cpu.stat", TEXT, "usage_usec " + max + "\nnice_usec 5\n",
		    0, usage, UINT64_MAX, "" },
		{ V2, "cpu.stat", TEXT, "nice_usec 5\nusage_usec 9\n",
		    0, nice, 5, "" },
		{ V2, "cpu.stat", TEXT, "usage_usec 18446744073709551616\n",
		    USAGE, nullptr, 0, BAD },
		{ V2, "cpu.stat", TEXT, "user_usec 5\n",
		    USAGE, nullptr, 0, BAD },
		{ V2, "cpu.stat", TEXT, "usage_usec -7\n",
		    USAGE, nullptr, 0, BAD },
		{ V2, "cpu.stat", TEXT, "usage_usec 7\n",
		    CG_HAVE_NICE, usage, 7, "" },
		{ V2, "cpu.stat", TEXT, std::string("usage_usec 7\0\n", 14),
		    USAGE, nullptr, 0, "holds a NUL byte" },
		{ V2, "cgroup.events", TEXT, "populated 1\nfrozen 0\n",
		    0, populated, 1, "" },
		{ V2, "cgroup.events", TEXT, big,
		    0, populated, 1, "" },
		{ V2, "cgroup.events", TEXT, "populated 2\n",
		    CG_HAVE_POPULATED, nullptr, 0, BAD },
		{ V2, "cgroup.events", TEXT, "frozen 0\n",
		    CG_HAVE_POPULATED, nullptr, 0, BAD },
		{ V2, "cgroup.events", DIRECTORY, "",
		    CG_HAVE_POPULATED, nullptr, 0, NOT_FILE },
		{ V2, "io.stat", TEXT,
		    "8:0 rbytes=4096 wbytes=0 rios=3 wios=4 dbytes=0 dios=0\n"
		    "8:16 rbytes=1 wbytes=1 rios=10 wios=20 dbytes=0 dios=9\n",
		    0, ios, 37, "" },
		{ V2, "io.stat", TEXT, "8:0 rios=x wios=1\n",
		    CG_HAVE_IO, nullptr, 0, BAD },
		{ V2, "io.stat", TEXT, "8:0 rios=" + max + " wios=1\n",
		    CG_HAVE_IO, nullptr, 0, BAD },
		/* the io controller is not on for the group */
		{ V2, "io.stat", MISSING, "",
		    CG_HAVE_IO, nullptr, 0, "" },
		{ V2, "memory.current", TEXT, "123456789",
		    0, memory, 123456789, "" },
		{ V2, "memory.current", TEXT, "",
		    CG_HAVE_MEMORY, nullptr, 0, BAD },
		{ V2, "cpu.weight", TEXT, "10000\n",
		    0, weight, 10000, "" },
		{ V2, "cpu.weight", TEXT, "4294967296\n",
		    CG_HAVE_WEIGHT, nullptr, 0, BAD },
		{ V2, "cpu.weight", TEXT, "garbage\n",
		    CG_HAVE_WEIGHT, nullptr, 0, BAD },
		{ V2, "cpu.weight", TEXT, " 100\n",
		    CG_HAVE_WEIGHT, nullptr, 0, BAD },
		{ V2, "cpu.weight", MISSING, "",
		    CG_HAVE_WEIGHT, nullptr, 0, NO_FILE },
		/* a directory refuses to open for writing */
		{ V2, "cpu.weight", DIRECTORY, "",
		    CG_HAVE_WEIGHT, nullptr, 0, "Is a directory" },
		{ V2, "cpu.weight", FIFO, "",
		    CG_HAVE_WEIGHT, nullptr, 0, NOT_FILE },
		{ V2, "cpu.weight", LINK, "",
		    CG_HAVE_WEIGHT, nullptr, 0, LOOP },
		{ V2, "cpu.idle", TEXT, "1\n",
		    0, idle, 1, "" },
		{ V2, "cpu.idle", TEXT, "2\n",
		    CG_HAVE_IDLE, nullptr, 0, BAD },
		/* a kernel before cpu.idle */
		{ V2, "cpu.idle", MISSING, "",
		    CG_HAVE_IDLE, nullptr, 0, "" },
		{ V1, "cpuacct.usage", TEXT, "1999\n",
		    0, usage, 1, "" },
		{ V1, "cpuacct.usage", FIFO, "",
		    CG_HAVE_USAGE, nullptr, 0, NOT_FILE },
		{ V1, "cgroup.procs", TEXT, "12\n13\n",
		    0, populated, 1, "" },
		{ V1, "cgroup.procs", TEXT, "12\nx\n",
		    CG_HAVE_POPULATED, nullptr, 0, BAD },
		{ V1, "cpu.shares", TEXT, "262144\n",
		    0, weight, 262144, "" },
		{ HYBRID, "cpu.stat", TEXT, "usage_usec 3\nnice_usec 2\n",
		    0, nice, 2, "" },
		{ HYBRID, "cgroup.events", MISSING, "",
		    CG_HAVE_POPULATED, nullptr, 0, NO_FILE },
	};

	for (const auto &c : cases) {
		CgFake fake(c.kind, true);
		fake.add_user(1000);
		fake.add_user(1001);
		const std::string path = fake.file(1000, c.file);
		spoil(fake, 1000, c.file, c.how, c.text);
		Tree tree(fake);
		Scan s = cgtest::scan(tree.t);
		const std::string what = path + " " + c.text.substr(0, 40);

		EXPECT_EQ(s.err, *c.cause ? "tulmd: " + path + ": " + c.cause +
		    "\n" : "") << what;
		EXPECT_EQ(s.of(1000).have, all_of(c.kind) & ~c.lost) << what;
		if (c.get != nullptr) {
			EXPECT_EQ(c.get(s.of(1000)), c.value) << what;
		}
		/* the others are read all the same */
		EXPECT_EQ(s.of(1001).have, all_of(c.kind)) << what;
	}
}

/* A fault is warned once while it lasts, and again when it comes back. */
TEST(CgScan, WarnsOncePerFault)
{
	CgFake fake(CgKind::V2, true);
	fake.add_user(1000);
	const std::string path = fake.file(1000, "cpu.weight");
	const std::string warning = "tulmd: " + path + ": unexpected content\n";
	Tree tree(fake);
	const struct {
		const char *text;
		const char *err;
	} runs[] = {
		{ "junk\n", warning.c_str() },
		{ "junk\n", "" },
		{ "other junk\n", "" },
		{ "100\n", "" },
		{ "100\n", "" },
		{ "junk\n", warning.c_str() },
	};

	for (const auto &r : runs) {
		tulmtest::write_file(path, r.text);
		EXPECT_EQ(cgtest::scan(tree.t).err, r.err) << r.text;
	}
}

/* Only uids in range, and only the names the daemon makes of them. */
TEST(CgScan, ListsTheGroupsOfUsers)
{
	for (bool systemd : { true, false }) {
		CgFake fake(CgKind::V2, systemd);
		for (uint32_t uid : { 999u, 1000u, 60000u, 60001u })
			fake.add_user(uid);
		const std::string users = fake.root +
		    (systemd ? "/user.slice/" : "/tulm/");
		const std::string pre = systemd ? "user-" : "";
		const std::string suf = systemd ? ".slice" : "";
		for (const std::string &name : { pre + "01000", pre + "x",
			 pre + "", pre + "-1002", pre + "1003x",
			 pre + "4294968296" }) {
			if (!(name + suf).empty()) {
				ASSERT_EQ(mkdir((users + name + suf).c_str(),
				    0755), 0) << name;
			}
		}
		tulmtest::write_file(users + pre + "1004" + suf, "");
		ASSERT_EQ(symlink((users + pre + "1000" + suf).c_str(),
		    (users + pre + "1005" + suf).c_str()), 0);
		Tree tree(fake);
		Scan s = cgtest::scan(tree.t);
		std::vector<uint32_t> uids;

		for (const CgUser &u : s.users)
			uids.push_back(u.uid);
		EXPECT_EQ(uids, (std::vector<uint32_t>{ 1000, 60000 }))
		    << users;
		EXPECT_EQ(s.err, "") << users;
	}
}

/* A group that logs out and comes back is dropped, then found again. */
TEST(CgScan, GroupsComeAndGo)
{
	CgFake fake(CgKind::V1Separate, true);
	fake.add_user(1000);
	fake.add_user(1001);
	Tree tree(fake);

	EXPECT_EQ(cgtest::scan(tree.t).users.size(), 2u);
	fake.remove_user(1000);
	Scan s = cgtest::scan(tree.t);
	ASSERT_EQ(s.users.size(), 1u);
	EXPECT_EQ(s.users[0].uid, 1001u);
	fake.add_user(1000);
	fake.set_usage(1000, 42, 0);
	s = cgtest::scan(tree.t);
	EXPECT_EQ(s.err, "");
	EXPECT_EQ(s.of(1000).usage_usec, 42u);
}

TEST(CgWrite, OnlyWhatDiffers)
{
	for (CgKind kind : KINDS) {
		CgFake fake(kind, true);
		fake.add_user(1000);
		const std::string path = fake.file(1000, fake.weight_file());
		const uint32_t neutral = static_cast<uint32_t>(fake.neutral());
		Tree tree(fake);
		Scan s = cgtest::scan(tree.t);

		cgtest::age(path);
		cgtest::Stamp before = cgtest::stamp(path);
		EXPECT_EQ(cgWrite(tree.t, 0, neutral, false), 0) << path;
		EXPECT_TRUE(cgtest::same(before, cgtest::stamp(path))) << path;
		EXPECT_EQ(cgWrite(tree.t, 0, 250, false), 0) << path;
		EXPECT_EQ(tulmtest::read_file(path), "250\n") << path;
		/* what was written is there, in this run and the next */
		cgtest::age(path);
		before = cgtest::stamp(path);
		EXPECT_EQ(cgWrite(tree.t, 0, 250, false), 0) << path;
		s = cgtest::scan(tree.t);
		EXPECT_EQ(s.of(1000).weight, 250u) << path;
		EXPECT_EQ(cgWrite(tree.t, 0, 250, false), 0) << path;
		EXPECT_TRUE(cgtest::same(before, cgtest::stamp(path))) << path;
		/* another manager's value is put back within one run */
		tulmtest::write_file(path, std::to_string(neutral) + "\n");
		s = cgtest::scan(tree.t);
		EXPECT_EQ(cgWrite(tree.t, 0, 250, false), 0) << path;
		EXPECT_EQ(fake.weight(1000), 250) << path;
		EXPECT_EQ(s.err, "") << path;
	}
}

/*
 * The reads of a user's group files, as inotify tells them (IN_ACCESS):
 * whatever else the process reads, a memory checker's own reads too.
 */
struct Reads {
	int fd;
	std::map<int, std::string> names;

	Reads(const CgFake &fake, uint32_t uid,
	    std::initializer_list<const char *> files)
	{
		fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
		for (const char *f : files)
			names[inotify_add_watch(fd, fake.file(uid, f).c_str(),
			    IN_ACCESS)] = f;
	}
	~Reads() { close(fd); }
	Reads(const Reads &) = delete;
	Reads &operator=(const Reads &) = delete;

	/* The files read since the last call, each once, by name. */
	std::set<std::string>
	taken(void)
	{
		alignas(struct inotify_event) char buf[4096];
		std::set<std::string> read;
		ssize_t n;

		while ((n = ::read(fd, buf, sizeof buf)) > 0)
			for (char *p = buf; p < buf + n;) {
				auto *ev = reinterpret_cast<inotify_event *>(p);
				read.insert(names[ev->wd]);
				p += sizeof *ev + ev->len;
			}
		return read;
	}
};

/*
 * A serving tree reads a watched file again only when something wrote it;
 * block I/O and memory come in once every CG_SLOW_RUNS scans; the usage
 * every time.
 */
TEST(CgServing, ReadsAgainOnlyWhatChanged)
{
	using Set = std::set<std::string>;
	CgOptions serving;
	serving.serving = true;
	CgFake fake(CgKind::V2, true);
	fake.add_user(1000);
	/* an empty file is read without an event of its reading */
	fake.write(1000, "io.stat", "8:0 rios=0 wios=0\n");
	Tree tree(fake, &serving);
	Reads reads(fake, 1000, { "cpu.weight", "cpu.idle", "cgroup.events",
	    "cpu.stat", "io.stat", "memory.current" });
	Scan s = cgtest::scan(tree.t);

	ASSERT_EQ(s.of(1000).have, ALL_V2);
	EXPECT_EQ(reads.taken().size(), 6u) << "the first scan reads all";
	fake.write(1000, "cpu.weight", "7\n");
	reads.taken();
	s = cgtest::scan(tree.t);
	EXPECT_EQ(s.of(1000).weight, 7u) << "another's write is read";
	Set first = reads.taken();
	EXPECT_TRUE(first.count("cpu.weight") && first.count("cpu.stat") &&
	    !first.count("cpu.idle") && !first.count("cgroup.events"));
	EXPECT_EQ(cgWrite(tree.t, 0, 250, false), 0);
	/* its own write too is read again once, as another's would be */
	reads.taken();
	s = cgtest::scan(tree.t);
	Set took = reads.taken();
	EXPECT_EQ(took.count("cpu.weight"), 1u);
	EXPECT_EQ(s.of(1000).weight, 250u);
	fake.write(1000, "io.stat", "8:0 rios=5 wios=6\n");
	fake.write(1000, "memory.current", "8192\n");
	reads.taken();
	int slow = -1;
	for (unsigned i = 0; i < CG_SLOW_RUNS; i++) {
		s = cgtest::scan(tree.t);
		took = reads.taken();
		EXPECT_EQ(s.of(1000).have, ALL_V2);
		EXPECT_EQ(s.of(1000).weight, 250u);
		if (took.count("io.stat") != 0) {
			EXPECT_EQ(slow, -1) << "read twice in one turn";
			slow = static_cast<int>(i);
			EXPECT_EQ(took, (Set{ "cpu.stat", "io.stat",
			    "memory.current" }));
		} else
			EXPECT_EQ(took, Set{ "cpu.stat" }) << i;
		EXPECT_EQ(s.of(1000).io_ops, slow < 0 ? 0u : 11u) << i;
		EXPECT_EQ(s.of(1000).memory_bytes, slow < 0 ? 0u : 8192u) << i;
	}
	EXPECT_NE(slow, -1) << "no scan of a turn read the slow files";
	/* a tree of one run reads all of them every time */
	Tree once(fake);
	cgtest::scan(once.t);
	reads.taken();
	cgtest::scan(once.t);
	EXPECT_EQ(reads.taken().size(), 6u);
	EXPECT_EQ(s.err, "");
}

/*
 * A serving tree leaves a weight within 1/CG_WEIGHT_SLACK of the present
 * one; a tree of one run writes every weight that differs.
 */
/*
 * Another manager's write that follows the daemon's own before the next
 * scan (the kernel makes one event of the two) is read and put back.
 */
TEST(CgServing, AnothersWriteJustAfterOursIsSeen)
{
	CgOptions serving;
	serving.serving = true;
	CgFake fake(CgKind::V2, true);
	fake.add_user(1000);
	Tree tree(fake, &serving);

	cgtest::scan(tree.t);
	ASSERT_EQ(cgWrite(tree.t, 0, 250, false), 0);
	fake.write(1000, "cpu.weight", "7\n");
	Scan s = cgtest::scan(tree.t);
	EXPECT_EQ(s.of(1000).weight, 7u);
	ASSERT_EQ(cgWrite(tree.t, 0, 250, false), 0);
	EXPECT_EQ(fake.weight(1000), 250);
}

/*
 * A user's group removed and made anew between two scans (out and in
 * again within one run): the new group's files are read and written.
 */
TEST(CgScan, AGroupMadeAnewBetweenScansIsOpenedAnew)
{
	for (bool serving : { false, true }) {
		CgOptions opt;
		opt.serving = serving;
		CgFake fake(CgKind::V2, true);
		fake.add_user(1000);
		Tree tree(fake, &opt);
		cgtest::scan(tree.t);
		fake.remove_user(1000);
		fake.add_user(1000);
		fake.write(1000, "cpu.weight", "7\n");
		Scan s = cgtest::scan(tree.t);
		EXPECT_EQ(s.of(1000).weight, 7u) << serving;
		EXPECT_EQ(s.err, "") << serving;
		EXPECT_EQ(cgWrite(tree.t, 0, 250, false), 0) << serving;
		EXPECT_EQ(fake.weight(1000), 250) << serving;
	}
}

/*
 * Weights asked in steps each within 1/64 of the last: what is left is
 * the file's value still, so that the weight follows within 1/64.
 */
TEST(CgServing, AWeightLeftNearEnoughDoesNotDrift)
{
	CgOptions serving;
	serving.serving = true;
	CgFake fake(CgKind::V2, true);
	fake.add_user(1000);
	fake.write(1000, "cpu.weight", "6400\n");
	Tree tree(fake, &serving);
	Scan s = cgtest::scan(tree.t);
	uint32_t asked = 6400;

	for (int i = 0; i < 10; i++) {
		asked += 100;
		ASSERT_EQ(cgWrite(tree.t, 0, asked, false), 0);
		s = cgtest::scan(tree.t);
		EXPECT_EQ(s.of(1000).weight,
		    static_cast<uint32_t>(fake.weight(1000))) << asked;
		EXPECT_LE(static_cast<uint64_t>(std::labs(fake.weight(1000) -
		    static_cast<long>(asked))) * CG_WEIGHT_SLACK,
		    static_cast<uint64_t>(fake.weight(1000))) << asked;
	}
}

TEST(CgServing, AWeightNearEnoughIsLeft)
{
	const struct {
		bool serving;
		uint32_t asked;
		long left;
	} cases[] = {
		{ true, 6400 + 100, 6400 },  /* 1/64: left */
		{ true, 6400 - 100, 6400 },
		{ true, 6400 + 101, 6501 },  /* past it: written */
		{ true, 6400 - 101, 6299 },
		{ false, 6401, 6401 },	     /* one run: exact */
	};
	for (const auto &c : cases) {
		CgOptions opt;
		opt.serving = c.serving;
		CgFake fake(CgKind::V2, true);
		fake.add_user(1000);
		fake.write(1000, "cpu.weight", "6400\n");
		Tree tree(fake, &opt);
		cgtest::scan(tree.t);
		EXPECT_EQ(cgWrite(tree.t, 0, c.asked, false), 0);
		EXPECT_EQ(fake.weight(1000), c.left) << c.asked;
	}
}

TEST(CgWrite, ClampedToTheVersionsRange)
{
	const struct {
		CgKind kind;
		uint32_t asked;
		long written;
	} cases[] = {
		{ CgKind::V2, 0, 1 },
		{ CgKind::V2, 10001, 10000 },
		{ CgKind::V2, UINT32_MAX, 10000 },
		{ CgKind::V1Separate, 1, 2 },
		{ CgKind::V1Separate, 262145, 262144 },
	};

	for (const auto &c : cases) {
		CgFake fake(c.kind, false);
		fake.add_user(1000);
		Tree tree(fake);
		cgtest::scan(tree.t);

		EXPECT_EQ(cgWrite(tree.t, 0, c.asked, false), 0);
		EXPECT_EQ(fake.weight(1000), c.written) << c.asked;
	}
}

TEST(CgWrite, IdleOnV2)
{
	CgFake fake(CgKind::V2, true);
	fake.add_user(1000);
	const std::string weight = fake.file(1000, "cpu.weight");
	const std::string idle = fake.file(1000, "cpu.idle");
	Tree tree(fake);
	cgtest::scan(tree.t);

	/* an idle group takes no weight: only cpu.idle is written */
	cgtest::age(weight);
	cgtest::Stamp w = cgtest::stamp(weight);
	EXPECT_EQ(cgWrite(tree.t, 0, 300, true), 0);
	EXPECT_EQ(tulmtest::read_file(idle), "1\n");
	EXPECT_TRUE(cgtest::same(w, cgtest::stamp(weight)));
	Scan s = cgtest::scan(tree.t);
	EXPECT_TRUE(s.of(1000).idle);
	cgtest::age(idle);
	cgtest::Stamp i = cgtest::stamp(idle);
	EXPECT_EQ(cgWrite(tree.t, 0, 300, true), 0);
	EXPECT_TRUE(cgtest::same(i, cgtest::stamp(idle)));
	EXPECT_EQ(cgWrite(tree.t, 0, 300, false), 0);
	EXPECT_EQ(tulmtest::read_file(idle), "0\n");
	EXPECT_EQ(tulmtest::read_file(weight), "300\n");
}

/*
 * Without cpu.idle (v1, and v2 before the kernel had it), the idle lnode's
 * group gets the lowest weight.
 */
TEST(CgWrite, IdleWithoutCpuIdle)
{
	for (CgKind kind : { CgKind::V1Hybrid, CgKind::V2 }) {
		CgFake fake(kind, true);
		fake.add_user(1000);
		const long lowest = kind == CgKind::V2 ? 1 : 2;
		if (kind == CgKind::V2)
			unlink(fake.file(1000, "cpu.idle").c_str());
		Tree tree(fake);
		EXPECT_EQ(cgtest::scan(tree.t).err, "");

		EXPECT_EQ(cgWrite(tree.t, 0, 300, true), 0);
		EXPECT_EQ(fake.weight(1000), lowest);
		EXPECT_EQ(cgWrite(tree.t, 0, 300, false), 0);
		EXPECT_EQ(fake.weight(1000), 300);
	}
}

/* A user logged out after the scan: one warning, the others written. */
TEST(CgWrite, VanishedGroupWarnsOnce)
{
	for (CgKind kind : { CgKind::V2, CgKind::V1Separate }) {
		CgFake fake(kind, true);
		fake.add_user(1000);
		fake.add_user(1001);
		const std::string path = fake.file(1000, fake.weight_file());
		Tree tree(fake);
		Scan s = cgtest::scan(tree.t);
		std::size_t gone = cgtest::index_of(s, 1000);
		std::size_t kept = cgtest::index_of(s, 1001);

		fake.remove_user(1000);
		cgtest::capture();
		EXPECT_EQ(cgWrite(tree.t, gone, 300, false), -1);
		EXPECT_EQ(cgWrite(tree.t, gone, 301, false), -1);
		EXPECT_EQ(cgWrite(tree.t, kept, 300, false), 0);
		EXPECT_EQ(cgtest::captured(), "tulmd: " + path +
		    ": No such file or directory\n");
		EXPECT_EQ(fake.weight(1001), 300);
		s = cgtest::scan(tree.t);
		EXPECT_EQ(s.users.size(), 1u);
		EXPECT_EQ(s.err, "");
	}
}

/* The release leaves systemd's tree as it found it: neutral, idle off. */
TEST(CgRelease, SystemdTreeAsFound)
{
	for (CgKind kind : KINDS) {
		CgFake fake(kind, true);
		fake.add_user(1000);
		fake.add_user(1001);
		const auto before = tulmtest::tree_files(fake.root);
		Tree tree(fake);
		cgtest::scan(tree.t);

		EXPECT_EQ(cgWrite(tree.t, 0, 500, false), 0);
		EXPECT_EQ(cgWrite(tree.t, 1, 7, true), 0);
		EXPECT_NE(tulmtest::tree_files(fake.root), before);
		cgtest::capture();
		cgRelease(tree.t);
		tree.t = nullptr;
		EXPECT_EQ(cgtest::captured(), "");
		EXPECT_EQ(tulmtest::tree_files(fake.root), before) << fake.root;
	}
}

/* A process directory of one process of the test's own user. */
struct FakeProc {
	tulmtest::TempDir dir;
	std::string pid_dir;

	FakeProc(const char *pid, const std::string &cgroup)
	    : dir("tulm-proc"), pid_dir(dir.path + "/" + pid)
	{
		EXPECT_EQ(mkdir(pid_dir.c_str(), 0755), 0);
		tulmtest::write_file(pid_dir + "/cgroup", cgroup);
		/* a kernel's entries beside it that name no process */
		tulmtest::write_file(dir.path + "/uptime", "1.0 1.0\n");
		EXPECT_EQ(mkdir((dir.path + "/self0").c_str(), 0755), 0);
	}
};

CgOptions
own_options(const FakeProc &proc, uint32_t uid)
{
	CgOptions opt;

	opt.uid_min = uid;
	opt.uid_max = uid;
	opt.proc = proc.dir.path.c_str();
	return opt;
}

/* "ME" in text replaced by uid. */
std::string
with_uid(std::string text, uint32_t uid)
{
	for (std::size_t at; (at = text.find("ME")) != std::string::npos;)
		text.replace(at, 2, std::to_string(uid));
	return text;
}

TEST(CgMove, OnlyFromTheRootsAndTulm)
{
	const struct {
		CgKind kind;
		const char *cgroup;
		bool moved[3]; /* in each hierarchy, the weight one first */
	} cases[] = {
		{ CgKind::V2, "0::/\n", { true } },
		{ CgKind::V2, "0::/tulm/77\n", { true } },
		{ CgKind::V2, "0::/tulm\n", { true } },
		{ CgKind::V2, "0::/tulm/ME\n", { false } },
		{ CgKind::V2, "0::/system.slice/cron.service\n", { false } },
		{ CgKind::V2, "0::/tulm/77/sub\n", { false } },
		{ CgKind::V2, "0::/tulmx\n", { false } },
		{ CgKind::V2, "1:name=systemd:/\n", { false } },
		{ CgKind::V2, "", { false } },
		{ CgKind::V1Separate, "2:cpuacct:/\n1:cpu:/\n",
		    { true, true } },
		{ CgKind::V1Separate, "2:cpuacct:/user/x\n1:cpu:/\n",
		    { false, false } },
		{ CgKind::V1Separate, "1:cpu:/tulm/ME\n2:cpuacct:/\n",
		    { false, true } },
		{ CgKind::V1Separate, "1:cpuset:/\n2:cpuacct:/\n",
		    { false, false } },
		{ CgKind::V1Comounted, "3:cpu,cpuacct:/\n", { true } },
		{ CgKind::V1Hybrid, "1:cpu:/\n0::/tulm/5\n", { true, true } },
		{ CgKind::V1Hybrid, "1:cpu:/\n0::/init.scope\n",
		    { false, false } },
	};
	const uint32_t me = getuid();

	for (const auto &c : cases) {
		CgFake fake(c.kind, false);
		fake.add_user(me);
		FakeProc proc("4321", with_uid(c.cgroup, me));
		const CgOptions opt = own_options(proc, me);
		std::vector<std::string> files;
		std::vector<cgtest::Stamp> before;

		for (const std::string &h : fake.hierarchies()) {
			std::string rel = h.substr(fake.root.size());
			files.push_back(fake.group(rel.empty() ? "" :
			    rel.substr(1), me) + "/cgroup.procs");
			cgtest::age(files.back());
			before.push_back(cgtest::stamp(files.back()));
		}
		Tree tree(fake, &opt);
		ASSERT_TRUE(cgInfo(tree.t)->moves);
		Scan s = cgtest::scan(tree.t);

		EXPECT_EQ(s.err, "") << c.cgroup;
		for (std::size_t h = 0; h < files.size(); h++) {
			if (c.moved[h]) {
				EXPECT_EQ(tulmtest::read_file(files[h]),
				    "4321\n") << c.cgroup << files[h];
			} else {
				EXPECT_TRUE(cgtest::same(before[h],
				    cgtest::stamp(files[h])))
				    << c.cgroup << files[h];
			}
		}
		EXPECT_EQ(s.of(me).populated, c.moved[0] || c.moved[1])
		    << c.cgroup;
	}
}

/* A process its group lists, or of a uid out of range, is left alone. */
TEST(CgMove, NotWhatIsPlacedOrOutOfRange)
{
	const uint32_t me = getuid();

	for (bool in_range : { true, false }) {
		CgFake fake(CgKind::V2, false);
		fake.add_user(me);
		const std::string procs = fake.file(me, "cgroup.procs");
		tulmtest::write_file(procs, "4321\n");
		cgtest::age(procs);
		const cgtest::Stamp before = cgtest::stamp(procs);
		FakeProc proc("4321", "0::/\n");
		CgOptions opt = own_options(proc, in_range ? me : me + 1);
		Tree tree(fake, &opt);
		Scan s = cgtest::scan(tree.t);

		EXPECT_TRUE(cgtest::same(before, cgtest::stamp(procs)));
		EXPECT_EQ(s.err, "");
	}
}

/* The release puts processes back in the roots and removes only the
 * groups the tree made. */
TEST(CgRelease, OwnLayoutRemovesOnlyItsGroups)
{
	const uint32_t me = getuid();
	const uint32_t other = me + 1;

	for (bool tulm_there : { true, false }) {
		CgFake fake(CgKind::V1Separate, false);
		if (tulm_there) {
			fake.add_user(other);
			fake.set_populated(other, true);
			fake.write(other, "cpu.shares", "500\n");
		}
		const auto before = tulmtest::tree_files(fake.root);
		FakeProc proc("4321", "1:cpu:/\n2:cpuacct:/\n");
		CgOptions opt = own_options(proc, me);
		opt.uid_max = other;
		Tree tree(fake, &opt);
		cgtest::scan(tree.t);

		/* a plain directory made for the user holds none of the
		 * kernel's files: the move into it fails */
		for (const char *h : { "cpu", "cpuacct" })
			EXPECT_TRUE(std::filesystem::is_directory(
			    fake.group(h, me))) << h;
		cgtest::capture();
		cgRelease(tree.t);
		tree.t = nullptr;
		/* what it warns of is the made group's lack of files */
		for (const std::string &line :
		    tulmtest::lines(cgtest::captured()))
			EXPECT_NE(line.find("/tulm/" + std::to_string(me) +
			    "/"), std::string::npos) << line;
		auto want = before;
		if (tulm_there) {
			/* the test's group stays, neutral, its processes
			 * back in the roots */
			const std::string shares = "cpu/tulm/" +
			    std::to_string(other) + "/cpu.shares";
			want[shares].replace(want[shares].size() - 4, 4,
			    "1024\n");
			for (const std::string h : { "cpu", "cpuacct" })
				want[h + "/cgroup.procs"] += "4242\n";
		}
		EXPECT_EQ(tulmtest::tree_files(fake.root), want) << fake.root;
	}
}

/* Turning cpu on in a v2 root for tulm/, and off again at the release. */
TEST(CgRelease, V2RootControllers)
{
	const uint32_t me = getuid();
	const struct {
		const char *control;
		const char *made, *released;
	} cases[] = {
		{ "io memory\n", "+cpu\n", "-cpu\n" },
		{ "cpu io memory\n", "cpu io memory\n", "cpu io memory\n" },
	};

	for (const auto &c : cases) {
		CgFake fake(CgKind::V2, false);
		const std::string control = fake.root +
		    "/cgroup.subtree_control";
		tulmtest::write_file(control, c.control);
		FakeProc proc("4321", "0::/\n");
		const CgOptions opt = own_options(proc, me);
		Tree tree(fake, &opt);
		cgtest::scan(tree.t);

		EXPECT_EQ(tulmtest::read_file(control), c.made) << c.control;
		cgtest::capture();
		cgRelease(tree.t);
		tree.t = nullptr;
		cgtest::captured();
		EXPECT_EQ(tulmtest::read_file(control), c.released)
		    << c.control;
		EXPECT_FALSE(std::filesystem::exists(fake.root + "/tulm"));
	}
}

/*
 * This machine's v1 cpu hierarchy, as root where it can be written: a
 * group of the test's own with a user's slice in it, its cpu.shares
 * written and read back through the module, and removed, also when the
 * test fails.
 */
struct RealGroup {
	std::string top;
	std::vector<std::string> made; /* innermost last */

	RealGroup() : top("/sys/fs/cgroup/cpu/tulm-test-" +
	    std::to_string(getpid())) {}
	~RealGroup()
	{
		for (auto it = made.rbegin(); it != made.rend(); ++it)
			rmdir(it->c_str());
	}
	RealGroup(const RealGroup &) = delete;
	RealGroup &operator=(const RealGroup &) = delete;

	int make(const std::string &rel)
	{
		std::string path = rel.empty() ? top : top + "/" + rel;

		if (mkdir(path.c_str(), 0755) != 0)
			return errno;
		made.push_back(path);
		return 0;
	}
};

TEST(CgReal, CpuSharesOfAGroupOfItsOwn)
{
	struct stat st;
	RealGroup g;
	int e;

	if (geteuid() != 0)
		GTEST_SKIP() << "only root may make control groups";
	if (stat("/sys/fs/cgroup/cpu/cpu.shares", &st) != 0)
		GTEST_SKIP() << "no v1 cpu hierarchy at /sys/fs/cgroup/cpu";
	if ((e = g.make("")) != 0)
		GTEST_SKIP() << g.top << ": " << strerror(e);
	ASSERT_EQ(g.make("user.slice"), 0);
	ASSERT_EQ(g.make("user.slice/user-1000.slice"), 0);
	CgPlace place = { CG_V1, g.top, "", CG_USAGE_NONE };
	CgTree *t = cgOpen(&place, nullptr);
	ASSERT_NE(t, nullptr);
	EXPECT_EQ(cgInfo(t)->layout, CG_LAYOUT_SYSTEMD);
	Scan s = cgtest::scan(t);
	const std::string shares = g.top +
	    "/user.slice/user-1000.slice/cpu.shares";

	EXPECT_EQ(s.err, "");
	ASSERT_EQ(s.users.size(), 1u);
	EXPECT_EQ(s.users[0].weight, 1024u);
	EXPECT_FALSE(s.users[0].populated);
	EXPECT_EQ(cgWrite(t, 0, 300, false), 0);
	EXPECT_EQ(tulmtest::read_file(shares), "300\n");
	EXPECT_EQ(cgtest::scan(t).of(1000).weight, 300u);
	EXPECT_EQ(cgWrite(t, 0, 300, true), 0);
	EXPECT_EQ(tulmtest::read_file(shares), "2\n");
	cgRelease(t);
	EXPECT_EQ(tulmtest::read_file(shares), "1024\n");
}

} // namespace
