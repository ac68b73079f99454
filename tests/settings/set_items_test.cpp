/*
 * The set argument run through the real tulmadm: items cut and applied from
 * left to right, modes, numbers, and every refusal with its exact message,
 * leaving the kernel's structure as it was.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sim.h"

using tulmtest::Result;
using tulmtest::SimRoot;

namespace {

struct Accepted {
	std::string arg;
	std::vector<std::string> setup; /* limsim poke before the run */
	const char *want; /* the lines of limsim get that change */
};

/* What limsim get printed, with the lines of the edited fields replaced. */
std::string
edited(const std::string &all, const std::string &edits)
{
	std::string s = "\n" + all;

	for (size_t at = 0; at < edits.size();) {
		size_t end = edits.find('\n', at) + 1;
		std::string line = edits.substr(at, end - at);
		std::string field = line.substr(0, line.find(" = ") + 3);
		size_t key = s.find("\n" + field);
		if (key == std::string::npos)
			return "no field in " + line;
		s.replace(key + 1, s.find('\n', key + 1) - key, line);
		at = end;
	}
	return s.substr(1);
}

TEST(SetItems, AcceptedItemsStoreExactlyTheirFields)
{
	const Accepted cases[] = {
		/* modes: no value takes the default, any case matches */
		{ "share", { "flags=32" }, "flags = 33\n" },
		{ "share=", { "flags=32" }, "flags = 33\n" },
		{ "share=Y", { "flags=32" }, "flags = 33\n" },
		{ "SHARE=y", { "flags=32" }, "flags = 33\n" },
		{ "LIMITS=n", { "flags=35" }, "flags = 33\n" },
		{ "share=y:limits=n:delta=4", { "flags=34", "delta=9" },
		    "flags = 33\ndelta = 4\n" },
		{ "adjgroups=y:limshare=y:share=n:limits=n", { "flags=35" },
		    "flags = 44\n" },
		{ "share=y:", { "flags=32" }, "flags = 33\n" },
		{ "share=n:share", { "flags=33" }, "flags = 33\n" },
		/* bits no mode names are carried */
		{ "share=n", { "flags=1153" }, "flags = 1152\n" },
		/* numbers; no value takes the default */
		/* the neighbours differ from their defaults: only the field's
		 * own bytes are copied */
		{ "delta", { "delta=9", "maxusers=7" }, "delta = 4\n" },
		{ "delta=", { "delta=9", "maxusers=7" }, "delta = 4\n" },
		{ "delta=32767", {}, "delta = 32767\n" },
		{ "delta=0", {}, "delta = 0\n" },
		{ "delta=-0", {}, "delta = 0\n" },
		{ "delta=+5", {}, "delta = 5\n" },
		{ "delta= 7", {}, "delta = 7\n" },
		{ "delta=1:delta=2", {}, "delta = 2\n" },
		{ "maxpri=1e3", {}, "maxpri = 1000\n" },
		{ "maxpri=0", {}, "maxpri = 0\n" },
		{ "maxpri=-0", {}, "maxpri = -0\n" },
		{ "maxpri=0x10", {}, "maxpri = 16\n" },
		{ "maxpri", { "maxpri=3", "maxuserpri=2" },
		    "maxpri = 10000000000\n" },
		{ "maxuserpri=2.5:maxusage=0x1p1000:maxushare=0.25:asyncnice=7",
		    {}, "maxuserpri = 2.5\nmaxusage = 1.0715086071862673e+301\n"
		    "maxushare = 0.25\nasyncnice = 7\n" },
		{ "MaxPri=1.5", {}, "maxpri = 1.5\n" },
	};

	for (const auto &c : cases) {
		SimRoot sim;
		if (!c.setup.empty())
			sim.poke(c.setup);
		std::string before = sim.limsim({ "get" }).out;
		Result r = sim.tulmadm({ "set", c.arg });
		EXPECT_EQ(r.status, 0) << c.arg << ": " << r.err;
		EXPECT_EQ(r.err, "") << c.arg;
		EXPECT_EQ(r.out, "") << c.arg;
		/* its own fields and not one more */
		EXPECT_EQ(sim.limsim({ "get" }).out, edited(before, c.want))
		    << c.arg;
		/* one whole structure, nothing else */
		EXPECT_EQ(sim.journal().substr(0, 4), "124 ") << c.arg;
		EXPECT_EQ(sim.journal().find('\n'), sim.journal().size() - 1);
	}
}

/* Minus zero is not below zero: it is stored with its sign bit. */
TEST(SetItems, MinusZeroKeepsItsSign)
{
	const char minus[] = "\x80\0\0\0\0\0\0\0";
	const char plus[] = "\0\0\0\0\0\0\0\0";
	const struct {
		const char *arg;
		size_t offset; /* of the field in the kernel's bytes */
		const char *bytes;
	} cases[] = {
		{ "maxpri=-0", 24, minus },
		{ "asyncnice=-0.0", 120, minus },
		{ "maxuserpri=-0e9", 32, minus },
		{ "maxushare=-0x0p0", 104, minus },
		{ "maxusage= -.0", 40, minus },
		{ "maxpri=0", 24, plus },
		{ "asyncnice=+0.0", 120, plus },
	};

	for (const auto &c : cases) {
		SimRoot sim;
		Result r = sim.tulmadm({ "set", c.arg });
		EXPECT_EQ(r.status, 0) << c.arg << ": " << r.err;
		EXPECT_EQ(sim.limits().substr(c.offset, 8),
		    std::string(c.bytes, 8)) << c.arg;
	}
}

struct Refused {
	std::string arg;
	std::string err; /* after "tulmadm: " */
};

/* Fatal items: status 2, the exact message, and no trace in the kernel. */
TEST(SetItems, RefusedItemsChangeNothing)
{
	const Refused cases[] = {
		{ "installed", "Flag 'installed' unknown\n" },
		{ "INSTALLED=y", "Flag 'INSTALLED' unknown\n" },
		{ "setuid=y", "Flag 'setuid' unimplemented on this system\n" },
		{ "bio=5", "Parameter 'bio' unimplemented on this system\n" },
		{ "BIO=5", "Parameter 'BIO' unimplemented on this system\n" },
		{ "maxusers=5", "Parameter 'maxusers' unimplemented on this "
		    "system\n" },
		{ "click", "Parameter 'click' unimplemented on this system\n" },
		{ "syscall=1", "Parameter 'syscall' unimplemented on this "
		    "system\n" },
		{ "swtch=1:tick=1", "Parameter 'swtch' unimplemented on this "
		    "system\n" },
		{ "tio=1", "Parameter 'tio' unimplemented on this system\n" },
		{ "mingshare=1", "Parameter 'mingshare' unimplemented on this "
		    "system\n" },
		{ "file=/x", "Parameter 'file' unimplemented on this system\n" },
		{ "config", "Parameter 'config' unimplemented on this system\n" },
		{ "nosuch=1", "Identifier 'nosuch' unknown\n" },
		{ "share::limits", "Identifier '' unknown\n" },
		{ ":share", "Identifier '' unknown\n" },
		{ "=5", "Identifier '' unknown\n" },
		{ "delta=4:bogus", "Identifier 'bogus' unknown\n" },
		{ "shar", "Identifier 'shar' unknown\n" },
		{ "share=yes", "share is a flag: Its value should be  \"y\" or "
		    "\"n\"\n" },
		{ "limits=y=z", "limits is a flag: Its value should be  \"y\" or "
		    "\"n\"\n" },
		{ "share= y", "share is a flag: Its value should be  \"y\" or "
		    "\"n\"\n" },
		{ "delta=65535", "delta cannot be negative\n" },
		{ "delta=32768", "delta cannot be negative\n" },
		{ "delta=-1", "delta cannot be negative\n" },
		{ "delta=-65535", "delta cannot be negative\n" },
		{ "delta=-5x", "delta cannot be negative\n" },
		{ "delta=70000", "delta is too large\n" },
		{ "delta=65536", "delta is too large\n" },
		{ "delta=4294967296", "delta is too large\n" },
		{ "delta=99999999999999999999999", "delta is too large\n" },
		{ "delta=70000x", "delta is too large\n" },
		{ "delta=4s", "Malformed number: 4s\n" },
		{ "delta=0x10", "Malformed number: 0x10\n" },
		{ "delta=5=6", "Malformed number: 5=6\n" },
		{ "delta=-", "Malformed number: -\n" },
		{ "delta=+", "Malformed number: +\n" },
		{ "delta=abc", "Malformed number: abc\n" },
		{ "delta=5 ", "Malformed number: 5 \n" },
		{ "maxpri=-0.5", "maxpri cannot be negative\n" },
		{ "maxpri=-5x", "maxpri cannot be negative\n" },
		{ "maxpri=-inf", "maxpri cannot be negative\n" },
		{ "maxpri=12.5.1", "Malformed number: 12.5.1\n" },
		{ "maxpri=nan", "Malformed number: nan\n" },
		{ "maxusage=inf", "Malformed number: inf\n" },
		{ "maxpri=1e999", "Malformed number: 1e999\n" },
		{ "maxpri=.", "Malformed number: .\n" },
		/* what the user typed is data, never a format */
		{ "%s%s%n=1", "Identifier '%s%s%n' unknown\n" },
		{ "delta=%n%s", "Malformed number: %n%s\n" },
		{ "share=%s", "share is a flag: Its value should be  \"y\" or "
		    "\"n\"\n" },
		/* bytes that are not text in this locale */
		{ "delta=\xff", "Malformed number: \xff\n" },
		{ "\xff\xfe=1", "Identifier '\xff\xfe' unknown\n" },
		{ "share=\xff", "share is a flag: Its value should be  \"y\" or "
		    "\"n\"\n" },
		/* an earlier item's edit is lost with the run */
		{ "delta=5:maxpri=x", "Malformed number: x\n" },
		{ "lost=bob:idle=nosuch", "Idle user 'nosuch' doesn't exist\n" },
	};
	SimRoot sim;
	std::string limits = sim.limits();

	for (const auto &c : cases) {
		for (const char *locale : { "LC_ALL=C", "LC_ALL=C.UTF-8" }) {
			tulmtest::RunOptions opt;
			opt.env = { locale };
			Result r = sim.tulmadm({ "set", c.arg }, opt);
			EXPECT_EQ(r.err, "tulmadm: " + c.err) << c.arg << locale;
			EXPECT_EQ(r.status, 2) << c.arg;
			EXPECT_EQ(r.out, "") << c.arg;
			EXPECT_FALSE(r.signaled) << c.arg;
		}
	}
	EXPECT_EQ(sim.journal(), "");
	EXPECT_EQ(sim.limits(), limits);
}

/* As long as one argument may be (the system's limit is 128 KiB). */
TEST(SetItems, LongItemsAreRefusedWhole)
{
	SimRoot sim;
	std::string limits = sim.limits();
	std::string digits(131000, '7'), name(131000, 'x');

	Result r = sim.tulmadm({ "set", "delta=" + digits });
	EXPECT_EQ(r.err, "tulmadm: delta is too large\n");
	EXPECT_EQ(r.status, 2);
	r = sim.tulmadm({ "set", "maxpri=" + digits });
	EXPECT_TRUE(r.err == "tulmadm: Malformed number: " + digits + "\n")
	    << r.err.size();
	EXPECT_EQ(r.status, 2);
	r = sim.tulmadm({ "set", name + "=1" });
	EXPECT_TRUE(r.err == "tulmadm: Identifier '" + name + "' unknown\n")
	    << r.err.size();
	EXPECT_EQ(r.status, 2);
	r = sim.tulmadm({ "set", "lost=" + name });
	EXPECT_TRUE(r.err == "tulmadm: Lost user '" + name + "' doesn't "
	    "exist\n") << r.err.size();
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(sim.journal(), "");
	EXPECT_EQ(sim.limits(), limits);
}

/* A database opened by an earlier item stays open; nothing else lands. */
TEST(SetItems, DatabaseOpenedBeforeAFatalItemStaysOpen)
{
	SimRoot sim;
	std::string limits = sim.limits();
	Result r = sim.tulmadm({ "set", "fileopen=y:delta=x" });

	EXPECT_EQ(r.err, "tulmadm: Malformed number: x\n");
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(sim.journal(), "116 /var/tulm/tulmDB\n");
	limits[3] |= 0x10;
	EXPECT_EQ(sim.limits(), limits);

	r = sim.tulmadm({ "set", "fileopen=n:share=maybe" });
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(sim.journal(), "116 /var/tulm/tulmDB\n116 -\n");
	limits[3] &= ~0x10;
	EXPECT_EQ(sim.limits(), limits);
}

TEST(SetItems, FileopenOpensTheNamedOrTheDefaultDatabase)
{
	SimRoot sim;

	sim.write("var/tulm/named", "");
	Result r = sim.tulmadm({ "set", "-f", "var/tulm/named",
	    "fileopen=y" });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(sim.read("kernel/database"), "var/tulm/named\n");
	EXPECT_EQ(sim.get("flags"), "51");

	r = sim.tulmadm({ "set", "fileopen" });
	EXPECT_EQ(sim.read("kernel/database"), "/var/tulm/tulmDB\n");

	r = sim.tulmadm({ "set", "fileopen=y", "-f", "x" });
	EXPECT_EQ(r.status, 1) << "options after the operand";

	r = sim.tulmadm({ "set", "fileopen=n" });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_FALSE(sim.exists("kernel/database"));
	EXPECT_EQ(sim.get("flags"), "35");

	r = sim.tulmadm({ "set", "-f", "../../etc/passwd", "fileopen=y" });
	EXPECT_EQ(r.err, "tulmadm: Kernel can't open limits database "
	    "'../../etc/passwd'\nReason: No such file or directory\n");
	EXPECT_EQ(r.status, 2);
}

/* Counts the opens of etc/limconf in one run of tulmadm with args. */
int
limconf_opens(const SimRoot &sim, const std::vector<std::string> &args)
{
	std::string trace = sim.root + "/trace";
	std::vector<std::string> argv = { "/usr/bin/strace", "-f", "-qq", "-o",
		trace, "-e", "trace=open,openat,openat2", tulmtest::command("tulmadm") };

	argv.insert(argv.end(), args.begin(), args.end());
	Result r = sim.run(argv);
	EXPECT_EQ(r.status, 0) << args.back() << ": " << r.err;
	std::string t = sim.read("trace");
	int n = 0;
	for (size_t at = 0; (at = t.find("etc/limconf\"", at)) !=
	     std::string::npos; at++)
		n++;
	return n;
}

TEST(SetItems, ConfigurationIsReadAtMostOncePerRun)
{
	const struct {
		std::vector<std::string> args;
		int opens;
	} cases[] = {
		{ { "set", "share=y:limits=y:fileopen=y:share=y" }, 1 },
		{ { "set", "limits=y" }, 1 },
		{ { "set", "share" }, 1 },	/* the default is set */
		{ { "set", "fileopen=n:fileopen=y" }, 1 },
		{ { "set", "-d" }, 1 },	/* opens the default database */
		{ { "set", "-d", "share=y:limits=y:fileopen=y" }, 1 },
		{ { "set", "-v", "share=y" }, 1 }, /* the report reads no more */
		{ { "set", "share=n:limits=n:adjgroups=y:limshare=y" }, 0 },
		{ { "set", "fileopen=n" }, 0 },
		{ { "set", "delta=5:lost=bob" }, 0 },
	};
	for (const auto &c : cases) {
		SimRoot sim;
		EXPECT_EQ(limconf_opens(sim, c.args), c.opens) << c.args.back();
	}
}

TEST(SetItems, MalformedConfigurationIsFatalWhereNeeded)
{
	SimRoot sim("flag flag.a 1 set\nbogus line\n");
	std::string limits = sim.limits();
	std::string conf = sim.root + "/etc/limconf";

	Result r = sim.tulmadm({ "set", "share=y" });
	EXPECT_EQ(r.err, "tulmadm: " + conf + ":2: unknown keyword 'bogus'\n"
	    "tulmadm: Cannot activate Quon: Error reading /etc/limconf\n");
	EXPECT_EQ(r.status, 2);
	r = sim.tulmadm({ "set", "fileopen=y" });
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(sim.journal(), "");
	EXPECT_EQ(sim.limits(), limits);

	r = sim.tulmadm({ "set", "share=n" });
	EXPECT_EQ(r.status, 0) << "clearing needs no configuration";
	EXPECT_EQ(r.err, "");

	sim.fail("config", "EACCES");
	sim.write("etc/limconf", "");
	r = sim.tulmadm({ "set", "limits=y" });
	EXPECT_EQ(r.err, "tulmadm: " + conf + ": Permission denied\n"
	    "tulmadm: Cannot activate Quon: Error reading /etc/limconf\n");
	EXPECT_EQ(r.status, 2);
}

} // namespace
