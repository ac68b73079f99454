/*
 * tulmadm's command line: the bare query, every refusal with its usage text,
 * the option rules, and the kernel left as it was by every refusal.
 */
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sim.h"

using tulmtest::Result;
using tulmtest::SimRoot;
using tulmtest::TULMADM_USAGE;

namespace {

// One root is taken from state to state, with the bare command run after each change. The answer
// is a word and a status together, and standard error stays empty even when there is no structure
// to find. One that is there but unreadable is another matter, tested under Kernel below.
TEST(BareQuery, AnswersWhetherInstalled)
{
	SimRoot sim;
	Result r = sim.tulmadm({});

	EXPECT_EQ(r.out, "yes\n");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.status, 0);

	// The answer hangs on one bit of the flags, 32, and not on the structure being there: 1 sets
	// the share bit alone, so the reply is no.
	sim.poke({ "flags=1" }); /* a structure without the installed bit */
	r = sim.tulmadm({});
	EXPECT_EQ(r.out, "no\n");
	EXPECT_EQ(r.status, 1);
	sim.poke({ "flags=0" }); /* read well, though the load returns 0 */
	r = sim.tulmadm({});
	EXPECT_EQ(r.out, "no\n");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.status, 1);

	ASSERT_EQ(sim.limsim({ "halt" }).status, 0);
	r = sim.tulmadm({});
	EXPECT_EQ(r.out, "no\n");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.status, 1);

	// This root does not exist at all. To the query that is the same as a halted system: a quiet
	// "no" and not an error.
	tulmtest::RunOptions nowhere;
	nowhere.env = { "TULM_SIMROOT=" + sim.root + "/no/root" };
	r = sim.tulmadm({}, nowhere);
	EXPECT_EQ(r.out, "no\n");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.status, 1);
}

// Installation is checked before the words are judged. So "bogus" gets this message and not the
// usage text, and the status is 2 even for bogus and set, whose usage refusals end with 1.
TEST(BareQuery, NotInstalledWithArgumentsIsFatal)
{
	SimRoot sim;

	ASSERT_EQ(sim.limsim({ "halt" }).status, 0);
	for (auto args : std::vector<std::vector<std::string>>{
		 { "bogus" }, { "show" }, { "set", "delta=5" } }) {
		Result r = sim.tulmadm(args);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, "tulmadm: Quon system not installed.\n");
		EXPECT_EQ(r.status, 2);
	}
	EXPECT_EQ(sim.journal(), "");
}

struct Refusal {
	std::vector<std::string> args;
	const char *warning; /* before the usage text, or null */
	int status; /* 2 under show, where 1 is the answer "no" */
};

/* Each refusal: the usage text, its status, and no trace in the kernel. */
TEST(CommandLine, RefusalsGiveTheUsageAndChangeNothing)
{
	// The status is 2 under show, and 1 under set or when the first word is no verb. The levels of
	// -V are 1 to 3; trailing characters, an empty string and a huge number are refused like 0 and
	// 4. Options must come before the operand, and flag names match whole and in the same case.
	// "%s%n" shows that the name is printed as text and not used as a format.
	const Refusal cases[] = {
		{ { "bogus" }, nullptr, 1 },
		{ { "Show" }, nullptr, 1 },
		{ { "-v", "show" }, nullptr, 1 },
		{ { "show", "-x" }, nullptr, 2 },
		{ { "show", "-V" }, nullptr, 2 },
		{ { "set", "-f" }, nullptr, 1 },
		{ { "show", "-V", "0" }, "Invalid argument for -V option", 2 },
		{ { "show", "-V", "4" }, "Invalid argument for -V option", 2 },
		{ { "show", "-V", "2x" }, "Invalid argument for -V option", 2 },
		{ { "show", "-V", "" }, "Invalid argument for -V option", 2 },
		{ { "show", "-V", "99999999999999999999" },
		    "Invalid argument for -V option", 2 },
		{ { "show", "-d", "-i" }, nullptr, 2 },
		{ { "show", "-i", "-d" }, nullptr, 2 },
		{ { "show", "-d", "-d" }, nullptr, 2 },
		{ { "show", "-i", "-i" }, nullptr, 2 },
		{ { "set", "-d", "-i" }, nullptr, 1 },
		{ { "show", "-v", "-V", "2" }, nullptr, 2 },
		{ { "show", "-V", "1", "-V", "2" }, nullptr, 2 },
		{ { "show", "-V", "2", "-v" }, nullptr, 2 },
		{ { "set", "-d", "-V", "0" }, "Invalid argument for -V option",
		    1 },
		{ { "show", "-v", "-v" }, nullptr, 2 },
		{ { "set", "-i", "delta=5" }, nullptr, 1 },
		{ { "show", "-f", "file" }, nullptr, 2 },
		{ { "set", "-f", "a", "-f", "b", "delta=5" }, nullptr, 1 },
		{ { "set" }, nullptr, 1 },
		{ { "set", "-v" }, nullptr, 1 },
		{ { "set", "delta=5", "share=y" }, nullptr, 1 },
		{ { "set", "delta=5", "-v" }, nullptr, 1 },
		{ { "set", "-d", "delta=5", "-R" }, nullptr, 1 },
		{ { "show", "-v", "share" }, nullptr, 2 },
		{ { "show", "-V", "2", "share" }, nullptr, 2 },
		{ { "show", "share", "limits" }, nullptr, 2 },
		{ { "show", "share", "-R" }, nullptr, 2 },
		{ { "show", "SHARE" }, "unknown system flag 'SHARE'", 2 },
		{ { "show", "nosuch" }, "unknown system flag 'nosuch'", 2 },
		{ { "show", "shar" }, "unknown system flag 'shar'", 2 },
		{ { "show", "-d", "shar" }, "unknown system flag 'shar'", 2 },
		{ { "show", "" }, "unknown system flag ''", 2 },
		{ { "show", "%s%n" }, "unknown system flag '%s%n'", 2 },
		{ { "show", "installed" }, "'installed' flag not implemented",
		    2 },
		{ { "show", "setuid" }, "'setuid' flag not implemented", 2 },
		{ { "show", "-R", "setuid" }, "'setuid' flag not implemented",
		    2 },
	};
	// All rows share this root, so a change made by one of them stays and is caught by the two
	// comparisons after the loop, which do not tell the row.
	SimRoot sim;
	std::string limits = sim.limits();

	for (const auto &c : cases) {
		Result r = sim.tulmadm(c.args);
		std::string want = c.warning != nullptr ?
		    std::string("tulmadm: ") + c.warning + "\n" : "";
		// The brackets keep an empty argument visible in a failure message: show with an empty
		// operand appears as [show][].
		std::string shown;
		for (auto &a : c.args)
			shown += "[" + a + "]";

		EXPECT_EQ(r.err, want + TULMADM_USAGE) << shown;
		EXPECT_EQ(r.out, "") << shown;
		EXPECT_EQ(r.status, c.status) << shown;
	}
	EXPECT_EQ(sim.journal(), "");
	EXPECT_EQ(sim.limits(), limits);
}

/*
 * -j is a form of the report: refused under set as an unknown option is,
 * and with a level, a second -j or a mode operand as a refused show is.
 */
TEST(CommandLine, JsonRefusalsChangeNothing)
{
	// The refusal comes before any closer look at the operand or the level: "nosuch" brings no
	// "unknown system flag" line and -V 0 no "Invalid argument" line, unlike the same words
	// without -j. -jv is -j and -v bundled, refused just as the two apart.
	const Refusal cases[] = {
		{ { "set", "-j" }, nullptr, 1 },
		{ { "set", "-j", "delta=5" }, nullptr, 1 },
		{ { "set", "-d", "-j" }, nullptr, 1 },
		{ { "show", "-j", "share" }, nullptr, 2 },
		{ { "show", "-j", "-d", "share" }, nullptr, 2 },
		{ { "show", "-j", "--", "share" }, nullptr, 2 },
		{ { "show", "share", "-j" }, nullptr, 2 },
		{ { "show", "-j", "nosuch" }, nullptr, 2 },
		{ { "show", "-j", "-v" }, nullptr, 2 },
		{ { "show", "-v", "-j" }, nullptr, 2 },
		{ { "show", "-j", "-V", "2" }, nullptr, 2 },
		{ { "show", "-V", "3", "-j" }, nullptr, 2 },
		{ { "show", "-jv" }, nullptr, 2 },
		{ { "show", "-j", "-j" }, nullptr, 2 },
		{ { "show", "-j", "-f", "file" }, nullptr, 2 },
		{ { "show", "-j", "-d", "-i" }, nullptr, 2 },
		{ { "show", "-j", "-V", "0" }, nullptr, 2 },
	};
	SimRoot sim;
	sim.write("kernel/database", "/var/tulm/tulmDB\n");
	const auto before = sim.files();

	for (const auto &c : cases) {
		Result r = sim.tulmadm(c.args);
		std::string shown;
		for (auto &a : c.args)
			shown += "[" + a + "]";

		EXPECT_EQ(r.err, TULMADM_USAGE) << shown;
		EXPECT_EQ(r.out, "") << shown;
		EXPECT_EQ(r.status, c.status) << shown;
	}
	EXPECT_EQ(sim.files(), before);
}

/* The forms -j takes: with the copies, -R, bundled, before an empty end. */
TEST(CommandLine, JsonAcceptedForms)
{
	SimRoot sim;
	const std::vector<std::vector<std::string>> cases = {
		{ "show", "-j" }, { "show", "-jR" }, { "show", "-dj" },
		{ "show", "-j", "-i" }, { "show", "-R", "-j", "-R" },
		{ "show", "-j", "--" },
	};
	const auto before = sim.files();

	for (const auto &args : cases) {
		Result r = sim.tulmadm(args);
		EXPECT_EQ(r.status, 0) << args.back() << r.err;
		EXPECT_EQ(r.err, "") << args.back();
		EXPECT_EQ(tulmtest::json_view("check", r.out).status, 0)
		    << args.back() << r.out;
	}
	EXPECT_EQ(sim.files(), before);
}

/*
 * A run that cannot give the whole object gives none: a message, status 2
 * and nothing on standard output (the database record unreadable, the
 * structures unreadable or absent), and no change.
 */
TEST(CommandLine, JsonFailuresWriteNothing)
{
	// When file is set, err begins with ": " because the path goes before it, as in "tulmadm: ",
	// the root, "/kernel/limits", ": Input/output error". Without a file, err follows "tulmadm: "
	// directly. A null fault_cmd means that the failure is made with a directory and not with
	// limsim.
	const struct {
		const char *name;
		const char *fault_cmd; /* limsim fail, or null */
		const char *fault_err;
		const char *file; /* named in the warning, below the root */
		const char *err;
	} cases[] = {
		{ "database record unreadable", nullptr, nullptr,
		    "kernel/database", ": Is a directory\n" },
		{ "structure unreadable", "load", "EIO", "kernel/limits",
		    ": Input/output error\n"
		    "tulmadm: Quon system not installed.\n" },
		{ "initial structure unreadable", "145", "EIO", nullptr,
		    "Can't set kernel limits structure.  Reason: Input/output "
		    "error\n" },
	};

	for (const auto &c : cases) {
		SimRoot sim;
		// Reading a directory fails with EISDIR for root as well, whereas taking away permissions
		// would not stop root.
		if (c.fault_cmd != nullptr)
			sim.fail(c.fault_cmd, c.fault_err);
		else
			ASSERT_EQ(mkdir((sim.root + "/kernel/database").c_str(),
			    0755), 0);
		const auto before = sim.files();
		std::string want = "tulmadm: " +
		    (c.file != nullptr ? sim.root + "/" + c.file : "") + c.err;

		Result r = sim.tulmadm({ "show", "-j" });
		EXPECT_EQ(r.out, "") << c.name;
		EXPECT_EQ(r.err, want) << c.name;
		EXPECT_EQ(r.status, 2) << c.name;
		EXPECT_EQ(sim.files(), before) << c.name;
	}

	SimRoot sim;
	// With the structures gone there is no path and cause to report, so the one line stands alone;
	// the unreadable structure above gets a warning before it.
	ASSERT_EQ(sim.limsim({ "halt" }).status, 0);
	Result r = sim.tulmadm({ "show", "-j" });
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "tulmadm: Quon system not installed.\n");
	EXPECT_EQ(r.status, 2);
}

// The name is the last part of the path the program was started by, here a symbolic link, and it
// appears in the usage text as well as in the messages.
TEST(CommandLine, UsageNamesTheProgramAsInvoked)
{
	SimRoot sim;
	std::string link = sim.root + "/qadm";

	ASSERT_EQ(symlink(tulmtest::command("tulmadm").c_str(), link.c_str()), 0);
	Result r = sim.run({ link, "bogus" });
	EXPECT_EQ(r.status, 1);
	// The 23 characters reach to the end of "qadm show": 7 for "Usage:" and its newline, 6 for the
	// line of the bare form, 10 for the tab and the two words.
	EXPECT_EQ(r.err.substr(0, 23), "Usage:\n\tqadm\n\tqadm show");
	r = sim.run({ link, "set", "delta=x" });
	EXPECT_EQ(r.err, "qadm: Malformed number: x\n");
}

/*
 * The name is the first word after its last '/', or all of it, empty as
 * the part after a '/' may be; scanvals takes its name so too, and limsim
 * is limsim whatever its word.  An empty word is none, as Linux gives a
 * program started without words.
 */
TEST(CommandLine, TheNameIsTheFirstWordAfterItsLastSlash)
{
	const struct {
		const char *word;
		const char *name;  /* of tulmadm */
		const char *probe; /* of scanvals */
	} words[] = {
		{ "dir/", "", "" }, { "/", "", "" }, { "a//", "", "" },
		{ "qadm", "qadm", "qadm" }, { "/usr/sbin/qadm", "qadm", "qadm" },
		{ "x//y", "y", "y" }, { "", "tulmadm", "scanvals" },
	};
	SimRoot sim;
	const auto files = sim.files();

	for (const auto &w : words) {
		const std::string name = w.name;
		std::string usage = TULMADM_USAGE;
		tulmtest::RunOptions opt;
		opt.first_word = w.word;
		SCOPED_TRACE(std::string("[") + w.word + "]");
		for (size_t at = 0; (at = usage.find("tulmadm", at)) !=
		     std::string::npos; at += name.size())
			usage.replace(at, 7, name);

		Result r = sim.run({ "tulmadm", "set", "delta=x" }, opt);
		EXPECT_EQ(r.err, name + ": Malformed number: x\n");
		EXPECT_EQ(sim.run({ "tulmadm", "bogus" }, opt).err, usage);
		opt.input = "delta=x\n";
		r = sim.run({ "tulmadm", "set", "-F", "-" }, opt);
		EXPECT_EQ(r.err, name + ": (standard input):1: Malformed number: "
		    "x\n");
		opt.input = "";
		r = sim.run({ "scanvals", "bogus" }, opt);
		const std::string verb = std::string(w.probe) +
		    ": bogus: unknown verb\n";
		EXPECT_TRUE(r.err.ends_with(verb)) << r.err; /* after its usage */
		r = sim.run({ "limsim", "get", "bogus" }, opt);
		EXPECT_EQ(r.err, "limsim: unknown field 'bogus'\n");
	}
	EXPECT_EQ(sim.files(), files);
}

struct Query {
	std::vector<std::string> args;
	const char *out;
	int status;
};

// The flags are bits of one number: share 1, limits 2, adjgroups 4, installed 32. So 35 is 32 + 2
// + 1 and 38 is 32 + 4 + 2. Share and adjgroups are asked of both structures because the answers
// must be opposite. -d answers from neither: limshare and fileopen are yes there, though both
// numbers lack them.
TEST(CommandLine, ModeQueries)
{
	SimRoot sim;

	/* current: share and limits; initial: limits and adjgroups */
	sim.poke({ "flags=35" });
	sim.poke({ "--initial", "flags=38" });
	const Query cases[] = {
		{ { "show", "share" }, "yes\n", 0 },
		{ { "show", "limits" }, "yes\n", 0 },
		{ { "show", "adjgroups" }, "no\n", 1 },
		{ { "show", "fileopen" }, "no\n", 1 },
		{ { "show", "-i", "share" }, "no\n", 1 },
		{ { "show", "-i", "adjgroups" }, "yes\n", 0 },
		{ { "show", "-d", "limshare" }, "yes\n", 0 },
		{ { "show", "-d", "fileopen" }, "yes\n", 0 },
		{ { "show", "-R", "-R", "share" }, "yes\n", 0 },
		{ { "show", "--", "share" }, "yes\n", 0 },
	};
	for (const auto &c : cases) {
		Result r = sim.tulmadm(c.args);
		EXPECT_EQ(r.out, c.out) << c.args.back();
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.status, c.status) << c.args.back();
	}
	EXPECT_EQ(sim.journal(), "");
}

// The level may have a leading blank or a plus sign, though "2x" is refused above. It may be
// attached to -V or follow a bundle that ends in V. The contents of the reports are not compared
// here.
TEST(CommandLine, AcceptedOptionForms)
{
	SimRoot sim;
	const std::vector<std::vector<std::string>> cases = {
		{ "show" },
		{ "show", "-R", "-R" },
		{ "show", "-V", "+2" },
		{ "show", "-V", " 3" },
		{ "show", "-V2" },
		{ "show", "-dV", "1" },
		{ "show", "-i", "-v" },
	};
	for (const auto &args : cases) {
		Result r = sim.tulmadm(args);
		EXPECT_EQ(r.status, 0) << args.back() << r.err;
		EXPECT_EQ(r.err, "") << args.back();
	}
}

/* A show reads the kernel at that moment; the query reads it again. */
TEST(CommandLine, QueryReadsTheKernelAfterStartup)
{
	SimRoot sim;

	// 32 and 33 differ in the share bit alone, so the changed answer can come from nothing but a
	// fresh read.
	sim.poke({ "flags=32" });
	EXPECT_EQ(sim.tulmadm({ "show", "share" }).out, "no\n");
	sim.poke({ "flags=33" });
	EXPECT_EQ(sim.tulmadm({ "show", "share" }).out, "yes\n");
}

/*
 * A structure that is there but cannot be read: the load warns with the
 * cause, the bare query has no answer (neither yes nor no) and every other
 * run ends as on a system that is not installed.
 */
TEST(Kernel, DamagedOrUnreadableStructureIsNotInstalled)
{
	// The size must be 360 exactly, so the rows sit on both sides of it: a longer file is damaged
	// too and is not cut to length. A row with a fault makes the load fail and writes no file of
	// its own.
	const struct {
		const char *name;
		size_t size;	  /* of kernel/limits, or 0 with a fault */
		const char *fault; /* the load's errno */
		const char *cause;
	} cases[] = {
		{ "empty", 0, nullptr,
		    "damaged kernel structure (0 bytes, not 360)" },
		{ "short", 359, nullptr,
		    "damaged kernel structure (359 bytes, not 360)" },
		{ "one byte over", 361, nullptr,
		    "damaged kernel structure (361 bytes, not 360)" },
		{ "long", 367, nullptr,
		    "damaged kernel structure (367 bytes, not 360)" },
		{ "unreadable", 0, "EACCES", "Permission denied" },
		{ "read error", 0, "EIO", "Input/output error" },
	};
	for (const auto &c : cases) {
		SimRoot sim;
		std::string path = sim.root + "/kernel/limits";
		std::string warning =
		    "tulmadm: " + path + ": " + c.cause + "\n";
		if (c.fault != nullptr)
			sim.fail("load", c.fault);
		else
			sim.write("kernel/limits", std::string(c.size, '\0'));
		std::string before = sim.limits();

		Result r = sim.tulmadm({});
		EXPECT_EQ(r.out, "") << c.name;
		EXPECT_EQ(r.err, warning) << c.name;
		EXPECT_EQ(r.status, 2) << c.name;
		r = sim.tulmadm({ "set", "delta=5" });
		EXPECT_EQ(r.out, "") << c.name;
		EXPECT_EQ(r.err, warning + "tulmadm: Quon system not "
		    "installed.\n") << c.name;
		EXPECT_EQ(r.status, 2) << c.name;
		EXPECT_EQ(sim.limits(), before) << c.name;
		EXPECT_EQ(sim.journal(), "") << c.name;
	}
}

// The initial structure is read at startup, before the command line is judged: "bogus" too fails
// on it and not with the usage text. A file of one byte is reported as an input/output error, an
// absent one by its own cause.
TEST(Kernel, MissingOrDamagedInitialStructureIsFatal)
{
	SimRoot sim;

	sim.write("kernel/initial", "x");
	Result r = sim.tulmadm({ "show" });
	EXPECT_EQ(r.err, "tulmadm: Can't set kernel limits structure.  Reason: "
	    "Input/output error\n");
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.out, "");
	unlink((sim.root + "/kernel/initial").c_str());
	r = sim.tulmadm({ "bogus" });
	EXPECT_EQ(r.err, "tulmadm: Can't set kernel limits structure.  Reason: "
	    "No such file or directory\n");
	EXPECT_EQ(r.status, 2);
	/* the bare query never reads the initial structure */
	EXPECT_EQ(sim.tulmadm({}).status, 0);
}

// A write to /dev/full fails with ENOSPC. The run must then end with 2, or a lost answer would
// pass for the yes of "show share", which ends with 0.
TEST(Kernel, ReportThatCannotBeWrittenFails)
{
	SimRoot sim;

	for (const char *args : { " show share", " show -j" }) {
		Result r = sim.run({ "/bin/sh", "-c",
		    tulmtest::command("tulmadm") + args + " >/dev/full" });

		EXPECT_EQ(r.status, 2) << args;
		EXPECT_EQ(r.err, "tulmadm: write error on standard output: No "
		    "space left on device\n") << args;
	}
}

} // namespace
