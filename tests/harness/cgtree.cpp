/*
 * The fake control-group trees of cgtree.h: which hierarchies each kind of
 * mount has, and which files with which first content the kernel gives
 * the root and the groups of each hierarchy.
 */
#include "cgtree.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tulmtest {

namespace {

/* What a hierarchy is, for the files its groups hold. */
enum HierType : unsigned {
	// Bits, so that one directory can be two hierarchies at once: HT_CPU | HT_CPUACCT gets the
	// files of both.
	HT_V2 = 0x01,
	HT_CPU = 0x02,
	HT_CPUACCT = 0x04,
	HT_UNIFIED = 0x08, /* v2 without controllers, beside v1 */
};

/* Where a file is: in the hierarchy's root, its groups, or both. */
enum Where { ROOT, GROUP, BOTH };

constexpr unsigned ALL = HT_V2 | HT_CPU | HT_CPUACCT | HT_UNIFIED;
constexpr unsigned ANY_V2 = HT_V2 | HT_UNIFIED;

const char NO_EVENTS[] = "populated 0\nfrozen 0\n";
const char NO_USAGE[] =
    "usage_usec 0\nuser_usec 0\nsystem_usec 0\nnice_usec 0\n";

// A row applies to a hierarchy that shares at least one bit with types. The names given twice,
// once for HT_V2 and once for HT_UNIFIED, rely on no hierarchy having both bits; otherwise the
// later row would overwrite the earlier.
const struct FileRow {
	Where where;
	unsigned types;
	const char *name;
	const char *text;
} files[] = {
/*	  where  types       name                      text */
	{ BOTH,  ALL,        "cgroup.procs",           "" },
	{ ROOT,  HT_V2,      "cgroup.controllers",     "cpu io memory pids\n" },
	{ ROOT,  HT_V2,      "cgroup.subtree_control", "cpu io memory\n" },
	{ ROOT,  HT_UNIFIED, "cgroup.controllers",     "" },
	{ ROOT,  HT_UNIFIED, "cgroup.subtree_control", "" },
	{ GROUP, ANY_V2,     "cgroup.events",          NO_EVENTS },
	{ BOTH,  ANY_V2,     "cpu.stat",               NO_USAGE },
	{ GROUP, HT_V2,      "cpu.weight",             "100\n" },
	{ GROUP, HT_V2,      "cpu.idle",               "0\n" },
	{ GROUP, HT_V2,      "io.stat",                "" },
	{ GROUP, HT_V2,      "memory.current",         "0\n" },
	{ BOTH,  HT_CPU,     "cpu.shares",             "1024\n" },
	{ BOTH,  HT_CPUACCT, "cpuacct.usage",          "0\n" },
};

struct Hier {
	// Relative to the tree's root; "" is the root itself.
	const char *dir;
	unsigned types;
};

/* The hierarchies of each kind, the weight one first. */
const struct KindRow {
	CgKind kind;
	Hier hiers[3];
	// How many of hiers are in use. The others have a null dir, so loops must stop at n.
	std::size_t n;
} kinds[] = {
	{ CgKind::V2,          { { "", HT_V2 } }, 1 },
	{ CgKind::V1Separate,  { { "cpu", HT_CPU }, { "cpuacct", HT_CPUACCT } },
	    2 },
	/* as systemd mounts them: one directory, a link by each name */
	{ CgKind::V1Comounted, { { "cpu,cpuacct", HT_CPU | HT_CPUACCT } }, 1 },
	{ CgKind::V1Hybrid,    { { "cpu", HT_CPU }, { "unified", HT_UNIFIED },
	    { "cpuacct", HT_CPUACCT } }, 3 },
};

const KindRow &
row_of(CgKind kind)
{
	for (const auto &k : kinds)
		if (k.kind == kind)
			return k;
	// Reached only by a kind without a row in kinds: a new CgKind needs one there.
	abort();
}

/* Makes dir with the files a group (or the root) of types holds. */
void
populate(const std::string &dir, unsigned types, bool root)
{
	std::filesystem::create_directories(dir);
	// With root true this takes the ROOT and BOTH rows, with root false the GROUP and BOTH rows.
	// Parents that create_directories makes on the way, such as tulm/, get no files.
	for (const auto &f : files)
		if ((f.types & types) != 0 &&
		    (f.where == BOTH || (f.where == ROOT) == root))
			write_file(dir + "/" + f.name, f.text);
}

/* Whether a group of types holds the file name. */
bool
holds(unsigned types, const std::string &name)
{
	// Answers for groups only: cgroup.controllers, which just the roots have, gives false.
	for (const auto &f : files)
		if ((f.types & types) != 0 && f.where != ROOT && name == f.name)
			return true;
	return false;
}

} // namespace

CgFake::CgFake(CgKind k, bool sd, const char *parent)
    : dir("tulm-cgroup", parent), root(dir.path), kind(k), systemd(sd)
{
	const KindRow &r = row_of(kind);

	for (std::size_t i = 0; i < r.n; i++) {
		// The slash is left out for an empty dir, so the v2 hierarchy's path is root itself.
		std::string h = root + (*r.hiers[i].dir ? "/" : "") +
		    r.hiers[i].dir;

		populate(h, r.hiers[i].types, true);
		// With systemd the slice above the users is there from the start, with a group's files;
		// the users' own groups come with add_user().
		if (systemd)
			populate(h + "/user.slice", r.hiers[i].types, false);
	}
	if (kind == CgKind::V1Comounted) {
		// The link's target is relative, so it resolves within root, and a file written by either
		// name is the same file.
		for (const char *link : { "/cpu", "/cpuacct" })
			EXPECT_EQ(symlink("cpu,cpuacct", (root + link).c_str()),
			    0) << link;
	}
}

std::vector<std::string>
CgFake::hierarchies() const
{
	const KindRow &r = row_of(kind);
	std::vector<std::string> v;

	// In the order of kinds, so the hierarchy that holds the weight comes first.
	for (std::size_t i = 0; i < r.n; i++)
		v.push_back(root + (*r.hiers[i].dir ? "/" : "") +
		    r.hiers[i].dir);
	return v;
}

std::string
CgFake::group(const std::string &h, uint32_t uid) const
{
	std::string u = std::to_string(uid);

	// For h "cpu" and uid 1000 this is root/cpu/user.slice/user-1000.slice with systemd and
	// root/cpu/tulm/1000 without. An empty h, as v2 has, adds no directory.
	return (h.empty() ? root : root + "/" + h) +
	    (systemd ? "/user.slice/user-" + u + ".slice" : "/tulm/" + u);
}

void
CgFake::add_user(uint32_t uid) const
{
	const KindRow &r = row_of(kind);

	for (std::size_t i = 0; i < r.n; i++)
		populate(group(r.hiers[i].dir, uid), r.hiers[i].types, false);
}

void
CgFake::remove_user(uint32_t uid) const
{
	const KindRow &r = row_of(kind);
	std::error_code ec;

	// With ec given, remove_all reports errors there instead of throwing, and ec is not looked at:
	// removing a user who has no group does nothing.
	for (std::size_t i = 0; i < r.n; i++)
		std::filesystem::remove_all(group(r.hiers[i].dir, uid), ec);
}

std::string
CgFake::file(uint32_t uid, const std::string &name) const
{
	const KindRow &r = row_of(kind);

	// The first hierarchy that holds the file wins. In a hybrid tree cpu.stat is found under
	// unified, and cgroup.procs, which all of them hold, under cpu.
	for (std::size_t i = 0; i < r.n; i++)
		if (holds(r.hiers[i].types, name))
			return group(r.hiers[i].dir, uid) + "/" + name;
	// Fails the test without ending it, so a path must still be returned.
	ADD_FAILURE() << "no hierarchy of this kind holds " << name;
	return group(r.hiers[0].dir, uid) + "/" + name;
}

std::string
CgFake::read(uint32_t uid, const std::string &name) const
{
	return read_file(file(uid, name));
}

void
CgFake::write(uint32_t uid, const std::string &name,
    const std::string &text) const
{
	write_file(file(uid, name), text);
}

void
CgFake::set_usage(uint32_t uid, uint64_t usec, uint64_t nice_usec) const
{
	const KindRow &r = row_of(kind);

	// Writes the same usage wherever the kind keeps it; a hybrid tree has it twice, in unified's
	// cpu.stat and in cpuacct.usage. All of it is user time, and nice_usec reaches cpu.stat only.
	for (std::size_t i = 0; i < r.n; i++) {
		std::string g = group(r.hiers[i].dir, uid);

		if (holds(r.hiers[i].types, "cpu.stat"))
			write_file(g + "/cpu.stat", "usage_usec " +
			    std::to_string(usec) + "\nuser_usec " +
			    std::to_string(usec) + "\nsystem_usec 0" +
			    "\nnice_usec " + std::to_string(nice_usec) + "\n");
		// cpuacct.usage is in nanoseconds: 5 usec is written as 5000.
		if (holds(r.hiers[i].types, "cpuacct.usage"))
			write_file(g + "/cpuacct.usage",
			    std::to_string(usec * 1000) + "\n");
	}
}

void
CgFake::set_populated(uint32_t uid, bool populated) const
{
	const KindRow &r = row_of(kind);

	for (std::size_t i = 0; i < r.n; i++) {
		std::string g = group(r.hiers[i].dir, uid);

		/* a process is in every hierarchy at once */
		write_file(g + "/cgroup.procs", populated ? "4242\n" : "");
		// The v1 hierarchies have no cgroup.events, so there cgroup.procs alone tells whether the
		// group has processes.
		if (holds(r.hiers[i].types, "cgroup.events"))
			write_file(g + "/cgroup.events",
			    populated ? "populated 1\nfrozen 0\n" : NO_EVENTS);
	}
}

const char *
CgFake::weight_file() const
{
	return kind == CgKind::V2 ? "cpu.weight" : "cpu.shares";
}

long
CgFake::neutral() const
{
	// The same values that files gives a new group's cpu.weight and cpu.shares; change them
	// together.
	return kind == CgKind::V2 ? 100 : 1024;
}

long
CgFake::weight(uint32_t uid) const
{
	std::string text = read(uid, weight_file());
	char *end;
	long v = strtol(text.c_str(), &end, 10);

	// -1 stands for a file with no number in it, as strtol then leaves end at the start. The
	// newline after the number is ignored.
	return text.empty() || end == text.c_str() ? -1 : v;
}

} // namespace tulmtest
