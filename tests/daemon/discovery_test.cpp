/*
 * Discovery: the mounts of mountinfo texts, the hierarchies chosen among
 * them, a root given in their place for each kind of mount, and the
 * layout and ranges of the tree opened on it.
 */
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "cgroup.h"
#include "cgtest.h"
#include "cgtree.h"
#include "liblim.h"
#include "sim.h"

using tulmtest::CgFake;
using tulmtest::CgKind;
using tulmtest::TempDir;

namespace {

/* Each mount as "v2|v1 CONTROLLERS POINT ROOT", one a line. */
std::string
describe(const std::vector<CgMount> &mounts)
{
	std::string s;

	for (const CgMount &m : mounts) {
		// A v2 mount prints "-" whatever its cpu and cpuacct flags hold, so these tests would not
		// notice flags set on one. On v1, "-" means that the mount carries neither controller, as
		// cpuset and systemd do.
		const char *c = m.cpu && m.cpuacct ? "cpu,cpuacct" :
		    m.cpu ? "cpu" : m.cpuacct ? "cpuacct" : "-";
		// The point and the root go in as they are, with no escaping, so a decoded space shows as
		// a space: "v2 - /mnt/my cgroups /a\b".
		s += std::string(m.v2 ? "v2 " : "v1 ") + (m.v2 ? "-" : c) +
		    " " + m.point + " " + m.root + "\n";
	}
	return s;
}

TEST(CgMountinfo, Parse)
{
	const struct {
		// want holds one line for each mount kept, in the order of the text. Mounts of other file
		// system types must leave no line, and a text without a final newline must still give its
		// last mount.
		const char *name, *text, *want;
	} cases[] = {
		{ "hybrid, v1 controllers apart",
		    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs "
		    "rw,mode=755\n"
		    "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup "
		    "cgroup rw,cpu\n"
		    "38 36 0:34 / /sys/fs/cgroup/cpuacct rw,relatime - cgroup "
		    "cgroup rw,cpuacct\n"
		    "39 36 0:35 / /sys/fs/cgroup/cpuset rw,relatime - cgroup "
		    "cgroup rw,cpuset\n"
		    "45 36 0:41 / /sys/fs/cgroup/systemd rw,relatime - cgroup "
		    "cgroup rw,name=systemd\n"
		    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 "
		    "cgroup2 rw\n",
		    "v1 cpu /sys/fs/cgroup/cpu /\n"
		    "v1 cpuacct /sys/fs/cgroup/cpuacct /\n"
		    "v1 - /sys/fs/cgroup/cpuset /\n"
		    "v1 - /sys/fs/cgroup/systemd /\n"
		    "v2 - /sys/fs/cgroup/unified /\n" },
		{ "co-mounted, optional fields before the dash",
		    "30 25 0:26 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid "
		    "shared:12 master:3 - cgroup cgroup rw,cpu,cpuacct",
		    "v1 cpu,cpuacct /sys/fs/cgroup/cpu,cpuacct /\n" },
		{ "escapes in the point and the root, a namespace's root",
		    "40 30 0:35 /a\\134b /mnt/my\\040cgroups rw - cgroup2 none "
		    "rw,nsdelegate\n",
		    "v2 - /mnt/my cgroups /a\\b\n" },
		{ "no dash, too few fields after it, blank lines",
		    "36 27 0:32 / /sys/fs/cgroup rw cgroup2\n\n"
		    "37 36 0:33 / /x rw - cgroup2 cgroup2\n"
		    "37 36 0:33 / /y rw - cgroup\n",
		    "" },
		{ "a file system named like one",
		    "37 36 0:33 / /x rw - cgroupfs cgroup rw,cpu\n", "" },
		{ "the empty text", "", "" },
	};

	for (const auto &c : cases)
		EXPECT_EQ(describe(cgParseMountinfo(c.text)), c.want) << c.name;
}

/* The group of a directory: what a process in it has in its cgroup file. */
TEST(CgMountinfo, GroupOf)
{
	// The fields are point, root, v2, cpu and cpuacct. The last two mounts share a point, and the
	// later one covers the earlier: "/sys/fs/cgroup/cpu/hidden/a" must give "/over/a", neither
	// "/a" from the covered mount nor "/hidden/a" from the cpu mount above both.
	const std::vector<CgMount> mounts = {
		{ "/sys/fs/cgroup/cpu", "/", false, true, false },
		{ "/sys/fs/cgroup/unified", "/", true, false, false },
		{ "/c", "/lxc/box", false, false, true },
		{ "/sys/fs/cgroup/cpu/hidden", "/", false, true, false },
		{ "/sys/fs/cgroup/cpu/hidden", "/over", false, true, false },
	};
	const struct {
		// An empty want means that no mount holds the path. A point must match whole path
		// components: "/sys/fs/cgroup/cpuacct" begins with the text of "/sys/fs/cgroup/cpu" but is
		// not below it. Otherwise the rest of the path is joined to the mount's root, so "/c/a"
		// gives "/lxc/box" and "/a".
		const char *path, *want;
	} cases[] = {
		{ "/sys/fs/cgroup/cpu", "/" },
		{ "/sys/fs/cgroup/cpu/tulm-real-7", "/tulm-real-7" },
		{ "/sys/fs/cgroup/cpu/a/b", "/a/b" },
		{ "/sys/fs/cgroup/unified/a", "/a" },
		{ "/sys/fs/cgroup/cpuacct", "" },
		{ "/sys/fs/cgroup/cpux/a", "" },
		{ "/sys/fs/cgroup", "" },
		{ "/c", "/lxc/box" },
		{ "/c/a", "/lxc/box/a" },
		{ "/sys/fs/cgroup/cpu/hidden/a", "/over/a" },
		{ "", "" },
	};

	for (const auto &c : cases)
		EXPECT_EQ(cgGroupOf(mounts, c.path), c.want) << c.path;
	// Here the point is itself a slash, so cutting its length off "/a" would leave "a". The group
	// must still begin with exactly one slash, and the point itself must give "/" and not the
	// empty string.
	EXPECT_EQ(cgGroupOf({ { "/", "/", true, false, false } }, "/a"), "/a");
	EXPECT_EQ(cgGroupOf({ { "/", "/", true, false, false } }, "/"), "/");
}

/* A mount of Locate's cases: below the test's directory. */
struct FakeMount {
	// A single name, joined to the temporary directory to make the mount's point.
	const char *dir;
	const char *root;
	bool v2, cpu, cpuacct;
	const char *controllers; /* v2: cgroup.controllers */
};

TEST(CgLocate, Mounts)
{
	const struct {
		const char *name;
		std::vector<FakeMount> mounts;
		int rc;
		CgVersion version;
		// Both name the dir of one of the case's mounts; an empty usage means that no source is
		// found. In the rows with rc -1 these and the version are fillers that nothing compares.
		const char *weight, *usage;
		CgUsage kind;
		// DIR stands for the temporary directory, whose path is known only at run time.
		const char *err;
	} cases[] = {
		{ "v2 with cpu",
		    { { "u", "/", true, false, false, "cpuset cpu io\n" },
			{ "c", "/", false, true, false, "" } },
		    0, CG_V2, "u", "u", CG_USAGE_CPUSTAT, "" },
		{ "hybrid: v2 without cpu gives the usage",
		    { { "u", "/", true, false, false, "cpuset io\n" },
			{ "c", "/", false, true, false, "" },
			{ "a", "/", false, false, true, "" } },
		    0, CG_V1, "c", "u", CG_USAGE_CPUSTAT, "" },
		{ "v1 apart",
		    { { "a", "/", false, false, true, "" },
			{ "c", "/", false, true, false, "" } },
		    0, CG_V1, "c", "a", CG_USAGE_CPUACCT, "" },
		{ "v1 co-mounted",
		    { { "ca", "/", false, true, true, "" } },
		    0, CG_V1, "ca", "ca", CG_USAGE_CPUACCT, "" },
		{ "a mount of the whole hierarchy first",
		    { { "part", "/sub", false, true, false, "" },
			{ "whole", "/", false, true, false, "" },
			{ "a", "/", false, false, true, "" } },
		    0, CG_V1, "whole", "a", CG_USAGE_CPUACCT, "" },
		{ "cpu without a usage source",
		    { { "c", "/", false, true, false, "" } },
		    0, CG_V1, "c", "", CG_USAGE_NONE,
		    "tulmd: DIR/c: no usage source beside it, neither cpuacct "
		    "nor a unified hierarchy\n" },
		{ "no cpu controller anywhere",
		    { { "u", "/", true, false, false, "io\n" },
			{ "s", "/", false, false, false, "" } },
		    -1, CG_V1, "", "", CG_USAGE_NONE,
		    "tulmd: no mounted control-group hierarchy carries the "
		    "cpu controller\n" },
	};

	// The expected messages begin with this name.
	QuonSetMyname("tulmd");
	for (const auto &c : cases) {
		TempDir dir("tulm-mounts");
		std::vector<CgMount> mounts;
		CgPlace place{};

		for (const FakeMount &m : c.mounts) {
			std::string point = dir.path + "/" + m.dir;

			std::filesystem::create_directories(point);
			// Only v2 mounts get a file, as their controllers are read from the directory. For v1
			// the flags passed in the mount list must be enough, so those directories stay empty.
			if (m.v2)
				tulmtest::write_file(point +
				    "/cgroup.controllers", m.controllers);
			mounts.push_back({ point, m.root, m.v2, m.cpu,
			    m.cpuacct });
		}
		cgtest::capture();
		int rc = cgLocateMounts(mounts, &place);
		std::string err = cgtest::captured();
		std::string want_err = c.err;
		// Only the first DIR is replaced, which is enough while no message names more than one
		// path.
		if (size_t at = want_err.find("DIR"); at != std::string::npos)
			want_err.replace(at, 3, dir.path);

		EXPECT_EQ(rc, c.rc) << c.name;
		EXPECT_EQ(err, want_err) << c.name;
		// A failed call promises nothing about place, so its fields are compared on success only.
		// The case without a usage source does get that far: it returns 0 along with its message.
		if (rc != 0)
			continue;
		EXPECT_EQ(place.version, c.version) << c.name;
		EXPECT_EQ(place.weight, dir.path + "/" + c.weight) << c.name;
		// Without a source the path must be empty, not the temporary directory with a slash after
		// it.
		EXPECT_EQ(place.usage,
		    *c.usage ? dir.path + "/" + c.usage : "") << c.name;
		EXPECT_EQ(place.usage_kind, c.kind) << c.name;
	}
}

TEST(CgLocate, RootOfEachKind)
{
	const struct {
		CgKind kind;
		CgVersion version;
		// Suffixes to the fake's root. On v2 both are empty, as one directory serves for weights
		// and usage; the co-mounted kind is still expected under two names, like the separate one.
		const char *weight, *usage;
		CgUsage usage_kind;
	} cases[] = {
/*		  kind                 version weight usage */
		{ CgKind::V2,          CG_V2,  "",    "",
		    CG_USAGE_CPUSTAT },
		{ CgKind::V1Separate,  CG_V1,  "/cpu", "/cpuacct",
		    CG_USAGE_CPUACCT },
		{ CgKind::V1Comounted, CG_V1,  "/cpu", "/cpuacct",
		    CG_USAGE_CPUACCT },
		{ CgKind::V1Hybrid,    CG_V1,  "/cpu", "/unified",
		    CG_USAGE_CPUSTAT },
	};

	for (const auto &c : cases) {
		CgFake fake(c.kind, true);
		CgPlace place{};

		cgtest::capture();
		// A fatal check, since the fields compared below mean nothing if the call failed; it also
		// ends the test for the kinds that follow.
		ASSERT_EQ(cgLocateRoot(fake.root.c_str(), &place), 0);
		EXPECT_EQ(cgtest::captured(), "");
		EXPECT_EQ(place.version, c.version) << fake.root;
		EXPECT_EQ(place.weight, fake.root + c.weight);
		EXPECT_EQ(place.usage, fake.root + c.usage);
		EXPECT_EQ(place.usage_kind, c.usage_kind) << fake.root;
	}
}

TEST(CgLocate, RootRefused)
{
	// Stays empty, so it exists but holds no hierarchy, while missing is never created. The two
	// must be refused with different messages.
	TempDir dir("tulm-root");
	const std::string missing = dir.path + "/none";
	CgPlace place{};

	QuonSetMyname("tulmd");
	// One capture spans both calls, so the comparison below also fixes the order of the messages.
	cgtest::capture();
	EXPECT_EQ(cgLocateRoot(dir.path.c_str(), &place), -1);
	EXPECT_EQ(cgLocateRoot(missing.c_str(), &place), -1);
	EXPECT_EQ(cgtest::captured(), "tulmd: " + dir.path +
	    ": holds neither cgroup.controllers nor a cpu hierarchy\n"
	    "tulmd: " + missing + ": No such file or directory\n");
}

/* The variable names the root; set but empty, it names none. */
TEST(CgLocate, Environment)
{
	CgFake fake(CgKind::V1Hybrid, false);
	CgPlace place{};

	ASSERT_EQ(setenv("TULM_CGROUP_ROOT", fake.root.c_str(), 1), 0);
	// The hybrid fake has its weights under "/cpu", so this path shows that the root came from the
	// variable.
	EXPECT_EQ(cgLocate(&place), 0);
	EXPECT_EQ(place.weight, fake.root + "/cpu");
	ASSERT_EQ(setenv("TULM_CGROUP_ROOT", "", 1), 0);
	cgtest::capture();
	// With no root named, the outcome depends on the mounts of the machine running the test, so
	// either return value is accepted and only the signs of a misread variable are checked.
	int rc = cgLocate(&place);
	std::string err = cgtest::captured();
	// Comes before the checks so that later tests in this process do not inherit the variable.
	unsetenv("TULM_CGROUP_ROOT");
	// This is how a message would begin if the empty string had been taken for a path: the
	// program's name, then nothing, then the colon.
	EXPECT_EQ(err.find("tulmd: : "), std::string::npos) << err;
	if (rc == 0) {
		// rfind with position 0 returns 0 only if the string starts with fake.root, so this
		// rejects a place still inside the fake tree used above.
		EXPECT_NE(place.weight.rfind(fake.root, 0), 0u) << place.weight;
	}
}

TEST(CgOpen, LayoutsAndRanges)
{
	const struct {
		CgKind kind;
		CgUsage usage;
		uint32_t min, max, neutral;
		bool idle;
	} cases[] = {
/*		  kind                 usage             min max  neutral */
		{ CgKind::V2,          CG_USAGE_CPUSTAT, 1, 10000,  100,
		    true },
		{ CgKind::V1Separate,  CG_USAGE_CPUACCT, 2, 262144, 1024,
		    false },
		{ CgKind::V1Comounted, CG_USAGE_CPUACCT, 2, 262144, 1024,
		    false },
		{ CgKind::V1Hybrid,    CG_USAGE_CPUSTAT, 2, 262144, 1024,
		    false },
	};

	// Each kind is opened in both layouts, eight trees in all. Only the expected layout varies
	// with systemd; usage source, ranges and idle support must depend on the kind alone.
	for (const auto &c : cases)
		for (bool systemd : { true, false }) {
			CgFake fake(c.kind, systemd);
			// Declared after the fake it is opened on, so it is destroyed first, while the fake
			// still exists.
			cgtest::Tree tree(fake);
			// Must be fatal, because the info read from the tree is dereferenced in the checks
			// that follow.
			ASSERT_NE(tree.t, nullptr);
			const CgInfo *info = cgInfo(tree.t);

			EXPECT_EQ(info->layout, systemd ? CG_LAYOUT_SYSTEMD :
			    CG_LAYOUT_OWN) << fake.root;
			EXPECT_EQ(info->usage, c.usage) << fake.root;
			EXPECT_EQ(info->weight_min, c.min) << fake.root;
			EXPECT_EQ(info->weight_max, c.max) << fake.root;
			EXPECT_EQ(info->weight_neutral, c.neutral) << fake.root;
			EXPECT_EQ(info->has_idle, c.idle) << fake.root;
			/* a tree of plain directories has no processes */
			EXPECT_FALSE(info->moves) << fake.root;
		}
}

} // namespace
