/*
 * Hostile sim roots: a link out of the root, a FIFO, a device or a
 * directory at every file and folder the commands touch.  Whatever the
 * command, nothing outside the root is written, created or removed, no run
 * hangs, and what cannot be used is refused as an unreadable file is.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "sim.h"

using tulmtest::Result;
using tulmtest::SimRoot;
using tulmtest::TempDir;

namespace {

namespace fs = std::filesystem;

/* A directory outside every root, with what a careless sweep would take. */
struct Outside {
	TempDir dir{ "tulm-outside" };

	Outside()
	{
		for (const char *name : { "file", ".tmp.abcdef", ".lock",
			 "limits", "tulmDB", "limconf" })
			write(dir.path + "/" + name, std::string("outside ") +
			    name + "\n");
		mkdir((dir.path + "/kernel").c_str(), 0755);
		write(dir.path + "/kernel/limits", "outside kernel\n");
	}

	static void
	write(const std::string &path, const std::string &text)
	{
		FILE *f = fopen(path.c_str(), "w");
		ASSERT_NE(f, nullptr) << path;
		fputs(text.c_str(), f);
		fclose(f);
	}

	/* Every entry with its kind, size, mode and bytes; links not followed. */
	std::map<std::string, std::string>
	snapshot() const
	{
		std::map<std::string, std::string> all;
		std::error_code ec;

		for (auto it = fs::recursive_directory_iterator(dir.path, ec);
		     it != fs::recursive_directory_iterator();
		     it.increment(ec)) {
			struct stat st;
			std::string what;
			if (lstat(it->path().c_str(), &st) != 0)
				continue;
			what = std::to_string(st.st_mode) + " " +
			    std::to_string(st.st_size);
			if (S_ISREG(st.st_mode))
				what += " " + tulmtest::read_file(it->path());
			all[it->path().string()] = what;
		}
		return all;
	}
};

enum Kind { LINK, FIFO, DEVICE, DIRECTORY };

const char *const kind_names[] = { "a link out", "a FIFO", "a device",
	"a directory" };

/* The paths the commands touch; folders take a link to a folder. */
const struct Place {
	const char *rel;
	bool folder;
} places[] = {
	{ "kernel", true },
	{ "kernel/limits", false },
	{ "kernel/initial", false },
	{ "kernel/database", false },
	{ "kernel/faults", false },
	{ "kernel/calls", false },
	{ "kernel/marks", false },
	{ "kernel/pending", false },
	{ "kernel/sched", false },
	{ "kernel/.lock", false },
	{ "etc", true },
	{ "etc/limconf", false },
	{ "var", true },
	{ "var/tulm", true },
	{ "var/tulm/tulmDB", false },
};

/* Every command that reads, writes, sweeps or removes a file of the root. */
const std::vector<std::vector<std::string>> runs = {
	{ "tulmadm" },
	{ "tulmadm", "show", "-V", "3" },
	{ "tulmadm", "show", "-j" },
	{ "tulmadm", "show", "-s" },
	{ "tulmadm", "show", "-i", "share" },
	{ "tulmadm", "set", "delta=5" },
	{ "tulmadm", "set", "-n", "delta=6" },
	{ "tulmadm", "set", "fileopen=y" },
	{ "tulmadm", "set", "idle=bob:lost=alice" },
	{ "tulmadm", "set", "-d" },
	{ "tulmadm", "set", "fileopen=n" },
	{ "scanvals", "interval", "1h" },
	{ "limsim", "get" },
	{ "limsim", "get", "--initial", "delta" },
	{ "limsim", "poke", "delta=9" },
	{ "limsim", "fail", "124", "EIO" },
	{ "limsim", "fail" },
	{ "limsim", "fail", "--clear" },
	{ "limsim", "log" },
	{ "limsim", "log", "--fields" },
	{ "limsim", "halt" },
	{ "limsim", "boot" },
	{ "limsim", "boot", "--force" },
};

/* Puts kind at rel in place of what is there; false when it cannot. */
bool
place(const SimRoot &sim, const Outside &out, const Place &p, Kind kind)
{
	std::string path = sim.root + "/" + p.rel;
	std::error_code ec;

	fs::remove_all(path, ec);
	switch (kind) {
	case LINK:
		return symlink((out.dir.path + (p.folder ? "" : "/file"))
		    .c_str(), path.c_str()) == 0;
	case FIFO:
		return mkfifo(path.c_str(), 0666) == 0;
	case DEVICE:
		return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
	case DIRECTORY:
		return mkdir(path.c_str(), 0755) == 0;
	}
	return false;
}

/*
 * Bounded in time: a run that waits on a FIFO would hang for ever, and the
 * harness would wait with it.
 */
Result
bounded(const SimRoot &sim, const std::vector<std::string> &argv)
{
	std::vector<std::string> timed = { "/usr/bin/timeout", "-s", "KILL",
		"30", tulmtest::command(argv[0]) };

	timed.insert(timed.end(), argv.begin() + 1, argv.end());
	return sim.run(timed);
}

TEST(HostileRoot, NothingOutsideIsReachedAndNothingHangs)
{
	Outside out;
	const auto untouched = out.snapshot();

	for (const Place &p : places)
		for (Kind kind : { LINK, FIFO, DEVICE, DIRECTORY }) {
			if (kind == DEVICE && geteuid() != 0)
				continue;
			if (p.folder && kind == DIRECTORY)
				continue;
			SimRoot sim;
			SCOPED_TRACE(std::string(p.rel) + " is " +
			    kind_names[kind]);
			ASSERT_TRUE(place(sim, out, p, kind)) << strerror(errno);
			for (const auto &argv : runs) {
				Result r = bounded(sim, argv);
				std::string shown = argv[0] + " " +
				    (argv.size() > 1 ? argv[1] : "");
				EXPECT_LE(r.status, 2) << shown << ": " << r.err;
				EXPECT_TRUE(r.status == 0 || !r.err.empty())
				    << shown << " fails without a word";
			}
			ASSERT_EQ(out.snapshot(), untouched);
		}
}

#define SET_FAILED "tulmadm: Can't set kernel limits structure.  Reason: "

/*
 * The cases an earlier kernel got wrong, each with what it now says: the
 * error or warning of a file that cannot be read or written there.
 */
TEST(HostileRoot, EachRefusalIsThatOfAnUnreadableFile)
{
	Outside out;
	const auto untouched = out.snapshot();
	const struct {
		Place at;
		Kind kind;
		std::vector<std::string> argv;
		int status;
		const char *err; /* {ROOT} is the root */
	} cases[] = {
		{ { "kernel/calls", false }, LINK, { "tulmadm", "set",
		    "delta=5" }, 2, SET_FAILED "Too many levels of symbolic links\n" },
		{ { "kernel/calls", false }, FIFO, { "tulmadm", "set",
		    "delta=5" }, 2, SET_FAILED "Invalid argument\n" },
		{ { "kernel/calls", false }, DIRECTORY, { "tulmadm", "set",
		    "delta=5" }, 2, SET_FAILED "Is a directory\n" },
		{ { "kernel/.lock", false }, LINK, { "tulmadm", "set",
		    "delta=5" }, 2, SET_FAILED "Too many levels of symbolic "
		    "links\n" },
		{ { "kernel/limits", false }, FIFO, { "tulmadm", "show" }, 2,
		    "tulmadm: {ROOT}/kernel/limits: Invalid argument\n"
		    "tulmadm: Quon system not installed.\n" },
		{ { "kernel/initial", false }, FIFO, { "tulmadm", "show" }, 2,
		    "Invalid argument" },
		{ { "kernel/database", false }, FIFO, { "tulmadm", "show",
		    "-j" }, 2, "tulmadm: {ROOT}/kernel/database: Invalid "
		    "argument\n" },
		{ { "etc/limconf", false }, FIFO, { "tulmadm", "set",
		    "share=y" }, 2, "{ROOT}/etc/limconf: Invalid argument" },
		{ { "var/tulm", true }, LINK, { "limsim", "boot", "--force" }, 2,
		    "limsim: {ROOT}/var/tulm/tulmDB: Too many levels of "
		    "symbolic links\n" },
		{ { "etc", true }, LINK, { "limsim", "boot", "--force" }, 2,
		    "limsim: {ROOT}/etc/limconf: Too many levels of symbolic "
		    "links\n" },
		/* a kernel/ that is there but cannot be read is no halted one */
		{ { "kernel", true }, LINK, { "limsim", "get" }, 2,
		    "limsim: {ROOT}/kernel: Too many levels of symbolic "
		    "links\n" },
		{ { "kernel", true }, FIFO, { "limsim", "get", "--initial" },
		    2, "limsim: {ROOT}/kernel: Not a directory\n" },
	};

	for (const auto &c : cases) {
		SimRoot sim;
		std::string want = c.err;
		SCOPED_TRACE(std::string(c.at.rel) + " is " +
		    kind_names[c.kind] + ": " + c.argv[0] + " " + c.argv[1]);
		ASSERT_TRUE(place(sim, out, c.at, c.kind));
		for (size_t at; (at = want.find("{ROOT}")) != std::string::npos;)
			want.replace(at, 6, sim.root);
		Result r = bounded(sim, c.argv);
		EXPECT_EQ(r.status, c.status);
		EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
		/* the next call is not held up by what this one met */
		r = bounded(sim, { "tulmadm", "show", "share" });
		EXPECT_NE(r.status, 137) << r.err;
		ASSERT_EQ(out.snapshot(), untouched);
	}
}

} // namespace
