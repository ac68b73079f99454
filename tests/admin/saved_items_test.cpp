/*
 * show -s, the settable state as set items, and set -F, the items of a
 * file: what is written, how owners and half-lives are written so that
 * they read back, what cannot be, the syntax of a file and every refusal.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sim.h"

using tulmtest::Result;
using tulmtest::RunOptions;
using tulmtest::SimRoot;

namespace {

const char FRESH_ITEMS[] =
    "share=y\n"
    "limits=y\n"
    "fileopen=n\n"
    "adjgroups=n\n"
    "limshare=n\n"
    "delta=4\n"
    "maxpri=1e+10\n"
    "maxuserpri=5e+09\n"
    "maxusage=1e+12\n"
    "usagedecay\n"
    "pridecay\n"
    "maxushare=2\n"
    "asyncnice=0.1\n"
    "lost=tulmlost\n"
    "idle=tulmidle\n";

/* The items as read from standard input. */
RunOptions
input(const std::string &text)
{
	RunOptions opt;
	opt.input = text;
	return opt;
}

/* The structure a fresh root stores after set -F of the items. */
std::string
restored(const std::string &items)
{
	SimRoot fresh;
	Result r = fresh.tulmadm({ "set", "-F", "-" }, input(items));

	EXPECT_EQ(r.status, 0) << r.err << items;
	EXPECT_EQ(r.err, "");
	return fresh.limits();
}

TEST(SavedItems, TheStateAndItsCopies)
{
	SimRoot sim;
	const std::string fresh = FRESH_ITEMS;
	const std::string parameters = fresh.substr(fresh.find("delta="));
	const struct {
		std::vector<std::string> args;
		std::string out;
	} cases[] = {
		{ { "show", "-s" }, "# tulmadm show -s: the settings of the "
		    "kernel's current structure\n" + std::string(FRESH_ITEMS) },
		{ { "show", "-s", "-i" }, "# tulmadm show -s -i: the settings "
		    "of the kernel's initial structure\n" +
		    std::string(FRESH_ITEMS) },
		{ { "show", "-d", "-s", "-R" }, "# tulmadm show -s -d: the "
		    "default settings\nshare=y\nlimits=y\nfileopen=y\n"
		    "adjgroups=y\nlimshare=y\n" + parameters },
	};

	for (const auto &c : cases) {
		Result r = sim.tulmadm(c.args);
		EXPECT_EQ(r.out, c.out) << c.args[1];
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.status, 0);
	}
	EXPECT_EQ(sim.journal(), "");
}

TEST(SavedItems, RefusedCommandLines)
{
	SimRoot sim;
	sim.write("items", "delta=5\n");
	const std::string items = sim.root + "/items";
	const struct {
		std::vector<std::string> args;
		int status;
	} cases[] = {
		{ { "show", "-s", "-v" }, 2 },
		{ { "show", "-s", "-V", "2" }, 2 },
		{ { "show", "-v", "-s" }, 2 },
		{ { "show", "-V", "3", "-s" }, 2 },
		{ { "show", "-s", "-s" }, 2 },
		{ { "show", "-s", "share" }, 2 },
		{ { "show", "-s", "-f", items }, 2 },
		{ { "show", "-s", "-d", "-i" }, 2 },
		{ { "set", "-s", "delta=5" }, 1 },
		{ { "set", "-s", "-d" }, 1 },
		{ { "show", "-F", items }, 2 },
		{ { "set", "-F" }, 1 },
		{ { "set", "-F", items, "delta=5" }, 1 },
		{ { "set", "-F", items, "-F", items }, 1 },
		{ { "set", "-F", "-", "-" }, 1 },
	};
	auto files = sim.files();

	for (const auto &c : cases) {
		Result r = sim.tulmadm(c.args);
		std::string shown;
		for (auto &a : c.args)
			shown += "[" + a + "]";
		EXPECT_EQ(r.err, tulmtest::TULMADM_USAGE) << shown;
		EXPECT_EQ(r.out, "") << shown;
		EXPECT_EQ(r.status, c.status) << shown;
	}
	EXPECT_EQ(sim.files(), files);
}

/* A line of show -s that begins with prefix, or "" when there is none. */
std::string
line_of(const std::string &items, const std::string &prefix)
{
	for (const std::string &line : tulmtest::lines(items))
		if (line.compare(0, prefix.size(), prefix) == 0)
			return line;
	return "";
}

/*
 * Owners by name where the name reads back as the same user, else by uid
 * with as many leading zeros as it takes for no user to have the name.
 */
TEST(SavedItems, OwnersAreWrittenToReadBack)
{
	const char passwd[] =
	    "root:x:0:0:root:/:/bin/sh\n"
	    "bob:x:1000:1000::/:/bin/sh\n"
	    "1234:x:2000:2000:digits only:/:/bin/sh\n"
	    "777:x:1:1::/:/bin/sh\n"
	    "0777:x:2:2::/:/bin/sh\n"
	    "two words:x:3:3::/:/bin/sh\n"
	    "a#b:x:4:4::/:/bin/sh\n"
	    "p=q:x:5:5::/:/bin/sh\n"
	    "0:x:6:6::/:/bin/sh\n"
	    "tab\tbed:x:7:7::/:/bin/sh\n"
	    "twice:x:8:8::/:/bin/sh\n"
	    "twice:x:9:9::/:/bin/sh\n";
	const struct {
		const char *field; /* lost_uid or idle_uid */
		const char *uid;
		const char *item;
	} cases[] = {
		{ "lost_uid", "0", "lost=00" },	  /* not root; "0" is a user */
		{ "idle_uid", "0", "idle=root" },
		{ "lost_uid", "1000", "lost=bob" },
		{ "lost_uid", "2000", "lost=1234" },
		{ "lost_uid", "1234", "lost=01234" },
		{ "idle_uid", "777", "idle=00777" },
		{ "idle_uid", "3", "idle=two words" },
		{ "idle_uid", "4", "idle=4" },
		{ "idle_uid", "5", "idle=p=q" },
		{ "idle_uid", "6", "idle=0" },
		{ "idle_uid", "7", "idle=tab\tbed" },
		{ "idle_uid", "9", "idle=9" },	  /* the name is the other's */
		{ "idle_uid", "8", "idle=twice" },
		{ "lost_uid", "99999", "lost=99999" },
		{ "lost_uid", "4294967295", "lost=4294967295" },
	};

	for (const auto &c : cases) {
		SimRoot sim(nullptr, passwd);
		SCOPED_TRACE(std::string(c.field) + " " + c.uid);
		sim.poke({ std::string(c.field) + "=" + c.uid });
		Result r = sim.tulmadm({ "show", "-s" });
		ASSERT_EQ(r.status, 0) << r.err;
		std::string item = c.item;
		EXPECT_EQ(line_of(r.out, item.substr(0, 5)), item);

		SimRoot fresh(nullptr, passwd);
		Result back = fresh.tulmadm({ "set", "-F", "-" },
		    input(r.out));
		EXPECT_EQ(back.status, 0) << back.err;
		EXPECT_EQ(fresh.get(c.field), c.uid);
	}
}

/*
 * A name is written wherever set -F reads it back as that user, so that
 * the file carries over to a machine where the users have other uids;
 * elsewhere the uid is.  Each user owns both lnodes on one machine, and
 * the file is restored on a machine like it and on one of other uids.
 */
TEST(SavedItems, NamesCarryOverWhereTheyReadBack)
{
	const struct {
		const char *name;
		bool by_name;
	} users[] = {
		{ "x=y", true }, { "=x", true }, { "=", true }, { "a b", true },
		{ " lead", true }, { "\t lead", true }, { "tab\tx", true },
		{ "a=", true }, { "\x01\xff", true },
		/* trimmed at the end, cut at a #, refused with a CR */
		{ "trail ", false }, { "trail\t", false }, { " ", false },
		{ "a#b", false }, { "#", false }, { "cr\rx", false },
		{ "end\r", false },
	};
	const char base[] = "root:x:0:0::/:/bin/sh\n"
	    "tulmidle:x:900:900::/:/bin/false\n"
	    "tulmlost:x:901:901::/:/bin/false\n";
	const unsigned here = 10, there = 110; /* the first uids given */
	std::string passwd_here = base, passwd_there = base;

	for (unsigned i = 0; i < std::size(users); i++) {
		const std::string entry = std::string(users[i].name) + ":x:";
		passwd_here += entry + std::to_string(here + i) +
		    ":1::/:/bin/sh\n";
		passwd_there += entry + std::to_string(there + i) +
		    ":1::/:/bin/sh\n";
	}
	for (unsigned i = 0; i < std::size(users); i++) {
		const auto &u = users[i];
		const std::string uid = std::to_string(here + i);
		SCOPED_TRACE(testing::PrintToString(std::string(u.name)));
		SimRoot sim(nullptr, passwd_here.c_str());
		sim.poke({ "lost_uid=" + uid, "idle_uid=" + uid });
		Result r = sim.tulmadm({ "show", "-s" });
		ASSERT_EQ(r.status, 0) << r.err;
		const std::string owner = u.by_name ? u.name : uid;
		EXPECT_EQ(line_of(r.out, "lost="), "lost=" + owner);
		EXPECT_EQ(line_of(r.out, "idle="), "idle=" + owner);

		SimRoot alike(nullptr, passwd_here.c_str());
		Result back = alike.tulmadm({ "set", "-F", "-" }, input(r.out));
		EXPECT_EQ(back.status, 0) << back.err;
		EXPECT_EQ(alike.limits(), sim.limits());

		SimRoot other(nullptr, passwd_there.c_str());
		back = other.tulmadm({ "set", "-F", "-" }, input(r.out));
		EXPECT_EQ(back.status, 0) << back.err;
		const std::string want = u.by_name ?
		    std::to_string(there + i) : uid;
		EXPECT_EQ(other.get("lost_uid"), want);
		EXPECT_EQ(other.get("idle_uid"), want);
	}
}

/*
 * The usage factors were made with the delta in force then: the item
 * stands between that delta and the delta of now.  Half-lives come back
 * in their shortest text.
 */
TEST(SavedItems, HalfLivesWithTheDeltaTheyWereMadeWith)
{
	const struct {
		const char *set;
		const char *items; /* from delta to pridecay */
	} cases[] = {
		{ "usagedecay=10:delta=8", "delta=8\nmaxpri=1e+10\n"
		    "maxuserpri=5e+09\nmaxusage=1e+12\ndelta=4\n"
		    "usagedecay=10\ndelta=8\npridecay\n" },
		{ "delta=9:usagedecay=90s:pridecay=2.5:1e3", "delta=9\n"
		    "maxpri=1e+10\nmaxuserpri=5e+09\nmaxusage=1e+12\n"
		    "usagedecay=0.025\npridecay=2.5:1000\n" },
		{ "delta=0:usagedecay=1w", "delta=0\nmaxpri=1e+10\n"
		    "maxuserpri=5e+09\nmaxusage=1e+12\nusagedecay=168\n"
		    "pridecay\n" },
		/* any delta above 0 gives factors of 0 with a half-life of 0 */
		{ "usagedecay=0:delta=0", "delta=0\nmaxpri=1e+10\n"
		    "maxuserpri=5e+09\nmaxusage=1e+12\ndelta=32767\n"
		    "usagedecay=0\ndelta=0\npridecay\n" },
		{ "pridecay=1:14", "delta=4\nmaxpri=1e+10\nmaxuserpri=5e+09\n"
		    "maxusage=1e+12\nusagedecay\npridecay=1:14\n" },
	};

	for (const auto &c : cases) {
		SimRoot sim;
		SCOPED_TRACE(c.set);
		ASSERT_EQ(sim.tulmadm({ "set", c.set }).status, 0);
		Result r = sim.tulmadm({ "show", "-s" });
		size_t from = r.out.find("\ndelta="), to = r.out.find(
		    "\nmaxushare=");
		ASSERT_NE(to, std::string::npos) << r.out;
		EXPECT_EQ(r.out.substr(from + 1, to - from), c.items);
		EXPECT_EQ(restored(r.out), sim.limits());
	}
}

/*
 * Fields no item gives exactly are said in a comment, and their items are
 * left out; the rest still reads back.  A database other than the default
 * is named, as fileopen=y opens the default.
 */
TEST(SavedItems, WhatCannotBeRestoredIsSaid)
{
	SimRoot sim;
	sim.write("var/tulm/other", "");
	ASSERT_EQ(sim.tulmadm({ "set", "-f", "var/tulm/other",
	    "fileopen=y" }).status, 0);
	sim.poke({ "delta=40000", "maxpri=-5", "maxuserpri=nan",
	    "maxusage=inf", "usage_decay=0.3", "pri_decay_bias=0" });
	Result r = sim.tulmadm({ "show", "-s" });
	EXPECT_EQ(r.out, "# tulmadm show -s: the settings of the kernel's "
	    "current structure\n"
	    "# cannot be restored exactly: the open database var/tulm/other; "
	    "the fileopen item opens /var/tulm/tulmDB, or the file that -f "
	    "names\n"
	    "share=y\nlimits=y\nfileopen=y\nadjgroups=n\nlimshare=n\n"
	    "# cannot be restored exactly: delta = 40000; the item delta is "
	    "left out\n"
	    "# cannot be restored exactly: maxpri = -5; the item maxpri is "
	    "left out\n"
	    "# cannot be restored exactly: maxuserpri = nan; the item "
	    "maxuserpri is left out\n"
	    "# cannot be restored exactly: maxusage = inf; the item maxusage "
	    "is left out\n"
	    "# cannot be restored exactly: usage_decay = 0.3, "
	    "usage_decay_tick = 0.999999037296046; the item usagedecay is "
	    "left out\n"
	    "# cannot be restored exactly: pri_decay_max = 0.9930924954370359,"
	    " pri_decay_bias = 0; the item pridecay is left out\n"
	    "maxushare=2\nasyncnice=0.1\nlost=tulmlost\nidle=tulmidle\n");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(restored(r.out).substr(0, 4), sim.limits().substr(0, 4))
	    << "the modes";
}

/*
 * The open database goes with the current structure: the initial one's
 * items name none, whatever the kernel has open now.
 */
TEST(SavedItems, TheOpenDatabaseIsTheCurrentStructures)
{
	const std::string note = "# cannot be restored exactly: the open "
	    "database var/tulm/other; the fileopen item opens "
	    "/var/tulm/tulmDB, or the file that -f names\n";
	const std::string modes = "share=y\nlimits=y\nfileopen=y\n"
	    "adjgroups=n\nlimshare=n\n";
	SimRoot sim;
	sim.write("var/tulm/other", "");
	ASSERT_EQ(sim.tulmadm({ "set", "-f", "var/tulm/other",
	    "fileopen=y" }).status, 0);
	sim.poke({ "--initial", "flags=51" });	/* fileopen set there too */
	const struct {
		std::vector<std::string> args;
		std::string head;
	} cases[] = {
		{ { "show", "-s" }, "# tulmadm show -s: the settings of the "
		    "kernel's current structure\n" + note },
		{ { "show", "-s", "-i" }, "# tulmadm show -s -i: the settings "
		    "of the kernel's initial structure\n" },
	};

	for (const auto &c : cases) {
		Result r = sim.tulmadm(c.args);
		SCOPED_TRACE(c.args.back());
		EXPECT_EQ(r.out.substr(0, r.out.find("delta=")),
		    c.head + modes);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.status, 0);
	}
}

/*
 * Without the kernel's record of the open database, the current
 * structure's items cannot be written whole: nothing is, as for show -j.
 * The copies need no record.
 */
TEST(SavedItems, AnUnreadableDatabaseRecordWritesNothing)
{
	SimRoot sim;
	ASSERT_EQ(mkdir((sim.root + "/kernel/database").c_str(), 0755), 0);
	const auto files = sim.files();
	const struct {
		const char *copy;
		const char *out; /* how the output begins, or all of it */
		std::string err;
		int status;
	} cases[] = {
		{ nullptr, "", "tulmadm: " + sim.root + "/kernel/database: "
		    "Is a directory\n", 2 },
		{ "-i", "# tulmadm show -s -i:", "", 0 },
		{ "-d", "# tulmadm show -s -d:", "", 0 },
	};

	for (const auto &c : cases) {
		std::vector<std::string> args = { "show", "-s" };
		if (c.copy != nullptr)
			args.push_back(c.copy);
		Result r = sim.tulmadm(args);
		SCOPED_TRACE(c.copy != nullptr ? c.copy : "current");
		/* the whole output of a failure */
		EXPECT_EQ(c.status == 0 ? r.out.substr(0, strlen(c.out)) :
		    r.out, c.out);
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(r.status, c.status);
	}
	EXPECT_EQ(sim.files(), files);
}

/* Each number as its shortest text, or left out past what its item takes. */
TEST(SavedItems, NumbersAtTheirBounds)
{
	const std::string out = "# cannot be restored exactly: ";
	const struct {
		const char *poke;
		std::string line;
	} cases[] = {
		{ "delta=0", "delta=0" },
		{ "delta=32767", "delta=32767" },
		{ "delta=32768", out + "delta = 32768; the item delta is left "
		    "out" },
		{ "delta=65535", out + "delta = 65535; the item delta is left "
		    "out" },
		{ "maxpri=0", "maxpri=0" },
		{ "maxpri=-0", "maxpri=-0" },
		{ "maxpri=4.9406564584124654e-324", "maxpri=5e-324" },
		{ "maxpri=1.7976931348623157e+308",
		    "maxpri=1.7976931348623157e+308" },
		{ "maxpri=100", "maxpri=100" },
		{ "maxpri=0.0001", "maxpri=1e-04" },	/* the shorter form */
		{ "maxpri=123456789012", "maxpri=123456789012" },
		{ "maxpri=-4.9406564584124654e-324", out + "maxpri = -5e-324; "
		    "the item maxpri is left out" },
		{ "maxpri=-inf", out + "maxpri = -inf; the item maxpri is left "
		    "out" },
	};

	for (const auto &c : cases) {
		SimRoot sim;
		sim.poke({ c.poke });
		Result r = sim.tulmadm({ "show", "-s" });
		std::string field = std::string(c.poke).substr(0,
		    std::string(c.poke).find('='));
		EXPECT_EQ(r.status, 0);
		EXPECT_NE(r.out.find("\n" + c.line + "\n"), std::string::npos)
		    << c.poke << "\n" << r.out;
		EXPECT_EQ(restored(r.out).substr(0, 4), sim.limits().substr(0, 4))
		    << c.poke;
		SimRoot fresh;
		ASSERT_EQ(fresh.tulmadm({ "set", "-F", "-" }, input(r.out))
		    .status, 0);
		if (c.line[0] != '#') {
			EXPECT_EQ(fresh.get(field), sim.get(field)) << c.poke;
		}
	}
}

struct FileCase {
	const char *name;
	std::string text;
	const char *fields; /* limsim get FIELDS... after it, or null */
	std::string want;   /* what limsim get prints, or the message */
};

/*
 * Each file through standard input on a fresh root: what an accepted one
 * stores, or the message of a refused one, which names its line and
 * leaves every file of the root as it was.
 */
void
expect_files(const std::vector<FileCase> &cases, const std::string &before)
{
	for (const auto &c : cases) {
		SimRoot sim;
		SCOPED_TRACE(c.name);
		auto files = sim.files();
		Result r = sim.tulmadm({ "set", "-F", "-" }, input(c.text));
		EXPECT_EQ(r.out, "");
		if (c.fields == nullptr) {
			EXPECT_EQ(r.err, before + c.want);
			EXPECT_EQ(r.status, 2);
			EXPECT_EQ(sim.files(), files);
			continue;
		}
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.status, 0);
		std::vector<std::string> get = { "get" };
		for (std::string f = c.fields; !f.empty();) {
			size_t blank = f.find(' ');
			get.push_back(f.substr(0, blank));
			f = blank == std::string::npos ? "" :
			    f.substr(blank + 1);
		}
		EXPECT_EQ(sim.limsim(get).out, c.want);
	}
}

TEST(ItemFiles, CommentsBlanksAndLines)
{
	expect_files({
		{ "one item", "delta=5\n", "delta", "delta = 5\n" },
		{ "blanks around it", " \t delta=5 \t\n", "delta",
		    "delta = 5\n" },
		{ "a comment after it", "delta=5 # five\n", "delta",
		    "delta = 5\n" },
		{ "a comment cuts the line", "delta=5#:delta=6\n", "delta",
		    "delta = 5\n" },
		{ "comments and blank lines only", "# none\n\n \t\n#\n",
		    "delta flags", "delta = 4\nflags = 35\n" },
		{ "an empty file", "", "delta", "delta = 4\n" },
		{ "items joined by colons", "share=n : limits=n :\n",
		    "flags", "flags = 32\n" },
		{ "one item a line, the later wins", "delta=5\nmaxpri=7\n"
		    "delta=6", "delta maxpri", "delta = 6\nmaxpri = 7\n" },
		{ "no value", "delta=9\ndelta \n", "delta", "delta = 4\n" },
		{ "pridecay's own colon", "pridecay=10:100 : delta=5\n",
		    "pri_decay_bias delta", "pri_decay_bias = 275\n"
		    "delta = 5\n" },
		{ "a blank after pridecay's colon", "pridecay=10: 100\n",
		    "pri_decay_bias", "pri_decay_bias = 275\n" },
		{ "lost and idle", "lost=bob\t\nidle=1234  # by name\n",
		    "lost_uid idle_uid", "lost_uid = 1000\nidle_uid = 2000\n" },
		{ "a decimal point", "maxpri=2.5:usagedecay=0.5\n",
		    "maxpri", "maxpri = 2.5\n" },
		{ "CR LF line ends", "delta=5\r\nmaxpri=7 \r\n\r\n", "delta "
		    "maxpri", "delta = 5\nmaxpri = 7\n" },
		{ "CR LF after a comment", "delta=5 # five\r\n", "delta",
		    "delta = 5\n" },
		{ "a carriage return in a comment", "delta=5 # \r5\n",
		    "delta", "delta = 5\n" },
		{ "a NUL before CR LF", std::string("delta=5\0x\r\n", 11),
		    "delta", "delta = 5\n" },
	}, "");
}

TEST(ItemFiles, BadItemsNameTheirLine)
{
	const std::string at = "tulmadm: (standard input):";

	expect_files({
		{ "blanks inside", "delta=5\n\n delta = 6\n", nullptr,
		    at + "3: Identifier 'delta ' unknown\n" },
		{ "a blank value", "delta= 6x\n", nullptr,
		    at + "1: Malformed number:  6x\n" },
		{ "a blank before pridecay's colon", "pridecay=10 :100\n",
		    nullptr, at + "1: pridecay expects ``seconds:seconds'' "
		    "as an argument\n" },
		{ "an empty item", "share=y\n:limits=y\n", nullptr,
		    at + "2: Identifier '' unknown\n" },
		{ "a comma", "maxpri=2,5\n", nullptr,
		    at + "1: Malformed number: 2,5\n" },
		{ "the last line", "delta=5\nmaxpri=x", nullptr,
		    at + "2: Malformed number: x\n" },
		/* only a newline may follow a carriage return */
		{ "a carriage return in an item", "delta=5\rx\n", nullptr,
		    at + "1: Carriage return inside the line, at byte 8\n" },
		{ "lines ended by carriage returns", "delta=5\rmaxpri=7\r",
		    nullptr, at + "1: Carriage return inside the line, at byte "
		    "8\n" },
		{ "CR CR LF", "delta=5\r\r\n", nullptr, at + "1: Carriage "
		    "return inside the line, at byte 8\n" },
		{ "a carriage return at the end of the input", "delta=5\r\n"
		    "delta=6\r", nullptr, at + "2: Carriage return inside the "
		    "line, at byte 8\n" },
		{ "a carriage return before a blank", "delta=5\r \r\n", nullptr,
		    at + "1: Carriage return inside the line, at byte 8\n" },
	}, "");
	expect_files({
		{ "usage before the message", "share=n\nusagedecay=h10\n",
		    nullptr, at + "2: bad time interval: h10\n" },
	}, "Usage: usagedecay{+|-|=}[Nw][Nd][Nh][Nm][Ns]  e.g. +12h =1w1d "
	    "-364d23h59m59s\n");
}

/* A file names itself; one that cannot be read is fatal before any item. */
TEST(ItemFiles, NamedAndUnreadableFiles)
{
	SimRoot sim;
	sim.write("items", "share=n\n\nmaxpri=x\n");
	sim.write("private", "delta=5\n");
	chmod((sim.root + "/private").c_str(), 0600);
	const std::string root = sim.root + "/";
	const std::string unreadable = "tulmadm: Cannot read the item file ";
	RunOptions as_nobody;
	as_nobody.unprivileged = true;
	const struct {
		std::string file;
		bool unprivileged;
		std::string err;
	} cases[] = {
		{ root + "items", false, "tulmadm: " + root + "items:3: "
		    "Malformed number: x\n" },
		{ root + "nosuch", false, unreadable + root +
		    "nosuch: No such file or directory\n" },
		{ root + "var", false, unreadable + root +
		    "var: Is a directory\n" },
		{ root + "private", true, unreadable + root +
		    "private: Permission denied\n" },
	};
	auto files = sim.files();

	for (const auto &c : cases) {
		Result r = sim.tulmadm({ "set", "-F", c.file },
		    c.unprivileged ? as_nobody : RunOptions{});
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.status, 2);
	}
	EXPECT_EQ(sim.files(), files);
}

/*
 * The items are one operand: after the defaults, each checked before the
 * structure is written, but for the database an earlier item opened.
 */
TEST(ItemFiles, AppliedAsOneOperand)
{
	SimRoot sim;

	sim.poke({ "delta=9", "maxpri=3" });
	Result r = sim.tulmadm({ "set", "-d", "-F", "-" },
	    input("maxpri=7\n"));
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(sim.limsim({ "get", "delta", "maxpri" }).out,
	    "delta = 4\nmaxpri = 7\n");
	std::string journal = sim.journal();

	r = sim.tulmadm({ "set", "-F", "-" },
	    input("fileopen=n\ndelta=5\nmaxpri=x\n"));
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(sim.journal(), journal + "116 -\n");
	EXPECT_EQ(sim.get("delta"), "4");
}

} // namespace
