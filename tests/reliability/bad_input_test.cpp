/*
 * Every class of bad input to each command: the message, the status, and a
 * sim root (with the files beside it) left byte for byte as it was.
 */
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sim.h"

using tulmtest::Result;
using tulmtest::SimRoot;

namespace {

const char PROGRAM_NAME[] = "%s%n%x";
const char NOT_INSTALLED[] = "tulmadm: Quon system not installed.\n";
const char NO_DATABASE[] = "'\nReason: No such file or directory\n";
const char INTERVAL_USAGE[] =
    "Usage: interval{+|-|=}[Nw][Nd][Nh][Nm][Ns]  e.g. +12h =1w1d "
    "-364d23h59m59s\n";
const char USAGEDECAY_USAGE[] =
    "Usage: usagedecay{+|-|=}[Nw][Nd][Nh][Nm][Ns]  e.g. +12h =1w1d "
    "-364d23h59m59s\n";
const char NUM_USAGE[] =
    "num{+|-|=}[0|0x]integer[.frac][[K|M|G|T][B][.][s|m|h|d|w]|u]\n";
const char BAD_LIMCONF[] = "accrue 60\n%s%n%x 1\n";
const char LIMCONF_REFUSED[] = "{ROOT}/etc/limconf:2: unknown keyword "
			       "'%s%n%x'\n";
const char CANNOT_ACTIVATE[] =
    "tulmadm: Cannot activate Quon: Error reading /etc/limconf\n";

/* The states a row starts from. */
void
unreadable(const SimRoot &sim)
{
	sim.fail("load", "EACCES");
}

void
truncated(const SimRoot &sim)
{
	sim.write("kernel/limits", sim.limits().substr(0, 100));
}

void
truncated_initial(const SimRoot &sim)
{
	sim.write("kernel/initial", sim.limits().substr(0, 100));
}

void
halted(const SimRoot &sim)
{
	EXPECT_EQ(sim.limsim({ "halt" }).status, 0);
}

void
malformed_limconf(const SimRoot &sim)
{
	sim.write("etc/limconf", BAD_LIMCONF);
}

void
accrual_too_large(const SimRoot &sim)
{
	sim.write("etc/limconf", "accrue 4294967296\n");
}

void
unreadable_limconf(const SimRoot &sim)
{
	sim.fail("config", "EACCES");
}

/* Links inside the root to the password file beside it, and a loop. */
void
links_out(const SimRoot &sim)
{
	std::string base = sim.passwd.substr(sim.passwd.rfind('/') + 1);

	ASSERT_EQ(
	    symlink(sim.passwd.c_str(), (sim.root + "/var/tulm/abs").c_str()),
	    0);
	ASSERT_EQ(symlink(("../../../" + base).c_str(),
		      (sim.root + "/var/tulm/rel").c_str()),
	    0);
	ASSERT_EQ(symlink("loop", (sim.root + "/var/tulm/loop").c_str()), 0);
	ASSERT_EQ(symlink("tulmDB", (sim.root + "/var/tulm/db").c_str()), 0);
}

struct Row {
	void (*setup)(const SimRoot &sim); /* or nullptr */
	const char *as; /* program name (argv[0]), or nullptr */
	bool utf8;      /* under LC_ALL=C.UTF-8, else C */
	std::vector<std::string> argv;
	int status;
	std::string err; /* exact */
	std::string out;
	bool empty_argv = false; /* started with no argument vector at all */
};

/* Each file under rel, keyed by its path, with its type, mode and content. */
void
list_tree(const SimRoot &sim, const std::string &rel,
    std::map<std::string, std::string> *files)
{
	namespace fs = std::filesystem;

	for (const auto &e : fs::directory_iterator(sim.root + "/" + rel)) {
		std::string path = rel + "/" + e.path().filename().string();
		/* never through a link: some rows plant loops and links out */
		auto st = e.symlink_status();
		std::string &what = (*files)[path];
		what = std::to_string(static_cast<int>(st.type())) + " " +
		    std::to_string(static_cast<unsigned>(st.permissions())) +
		    " ";
		if (fs::is_symlink(st))
			what += fs::read_symlink(e.path()).string();
		else if (fs::is_directory(st))
			list_tree(sim, path, files);
		else
			what += sim.read(path);
	}
}

/* The root's files and the password files beside it. */
std::map<std::string, std::string>
snapshot(const SimRoot &sim)
{
	std::string base = sim.passwd.substr(sim.passwd.rfind('/') + 1);
	std::map<std::string, std::string> files;

	list_tree(sim, ".", &files);
	for (const std::string &beside : { base, base + ".group" })
		files[beside] = sim.read("../" + beside);
	return files;
}

/* The paths whose entries differ between two snapshots. */
std::string
changed(const std::map<std::string, std::string> &a,
    std::map<std::string, std::string> b)
{
	std::string paths;

	for (const auto &[path, what] : a) {
		auto other = b.find(path);
		if (other == b.end() || other->second != what)
			paths += " " + path;
		if (other != b.end())
			b.erase(other);
	}
	for (const auto &entry : b)
		paths += " " + entry.first;
	return paths;
}

void
replace_all(std::string *text, const std::string &key, const std::string &value)
{
	for (size_t at = text->find(key); at != std::string::npos;
	     at = text->find(key, at + value.size()))
		text->replace(at, key.size(), value);
}

/*
 * The multi-line usage texts, as the commands give them for plain refusals:
 * their exact wording is the business of each command's own tests, here each
 * bad input must bring exactly the same text.
 */
std::map<std::string, std::string>
usage_texts(void)
{
	SimRoot sim;
	std::map<std::string, std::string> u = {
		{ "{tulmadm}", tulmtest::TULMADM_USAGE },
		{ "{limsim}", sim.limsim({}).err },
		{ "{probe}", sim.scanvals({}).err },
		{ "{date}", sim.scanvals({ "date", "x" }).err },
		{ "{flag}", sim.scanvals({ "flag", "x" }).err },
	};
	std::string &probe = u["{probe}"];

	EXPECT_EQ(u["{limsim}"].rfind("usage: limsim boot [--force]\n", 0), 0u);
	EXPECT_EQ(probe.rfind("usage: scanvals interval TEXT\n", 0), 0u);
	EXPECT_EQ(u["{date}"].rfind("Usage: date{{+|-}interval|=date}", 0), 0u);
	EXPECT_EQ(
	    u["{flag}"].rfind("Usage: flag={set|clear|group|inherit}\n", 0),
	    0u);
	/* the probe's usage without its last line, the complaint */
	std::string last = "scanvals: a verb is needed\n";
	size_t at = probe.rfind(last);
	EXPECT_EQ(at + last.size(), probe.size());
	if (at != std::string::npos)
		probe.erase(at);
	return u;
}

/* Runs one row in a fresh root; setup runs before the first snapshot. */
void
check(const Row &row, const std::map<std::string, std::string> &usage)
{
	SimRoot sim;
	std::vector<std::string> argv = row.argv;
	std::string err = row.err;
	std::string base = sim.passwd.substr(sim.passwd.rfind('/') + 1);
	tulmtest::RunOptions opt;
	std::string shown;

	if (row.setup != nullptr)
		row.setup(sim);
	if (row.as != nullptr) {
		std::string link = sim.root + "/bin/" + row.as;
		ASSERT_EQ(mkdir((sim.root + "/bin").c_str(), 0755), 0);
		ASSERT_EQ(
		    symlink(tulmtest::command(argv[0]).c_str(), link.c_str()),
		    0);
		argv[0] = link;
	}
	for (auto &[key, text] : usage) {
		std::string named = text;
		/* tulmadm's usage shows the name it was run as */
		if (key == "{tulmadm}" && row.as != nullptr)
			replace_all(&named, "tulmadm", row.as);
		replace_all(&err, key, named);
	}
	auto place = [&](std::string *s) {
		replace_all(s, "{ROOT}", sim.root);
		replace_all(s, "{PASSWD}", sim.passwd);
		replace_all(s, "{NEIGHBOUR}", "../" + base);
	};
	place(&err);
	for (std::string &a : argv)
		place(&a);
	if (row.utf8)
		opt.env.push_back("LC_ALL=C.UTF-8");
	opt.empty_argv = row.empty_argv;
	for (const auto &a : row.argv)
		shown += " " + a.substr(0, 40);

	auto before = snapshot(sim);
	Result r = sim.run(argv, opt);
	EXPECT_FALSE(r.signaled) << shown;
	EXPECT_EQ(r.status, row.status) << shown;
	EXPECT_EQ(r.err, err) << shown;
	EXPECT_EQ(r.out, row.out) << shown;
	EXPECT_EQ(changed(before, snapshot(sim)), "") << shown;
}

TEST(BadInput, EachCommandRefusesAndChangesNothing)
{
	/* about the most that one word of a command line can hold */
	const std::string BIG_WORD(131000, 'a');
	const std::string BIG_NUMBER(131000, '9');
	const Row rows[] = {
/*	  setup  as     utf8   argv
	    status  stderr  stdout */
	/* tulmadm: unknown and malformed items and command lines */
	{ nullptr, nullptr, false, { "tulmadm", "set", "bogus=1" },
	    2, "tulmadm: Identifier 'bogus' unknown\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "maxusers=1" },
	    2, "tulmadm: Parameter 'maxusers' unimplemented on this system\n",
	    "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "delta=5x" },
	    2, "tulmadm: Malformed number: 5x\n", "" },
	/* a bad item after good ones: nothing of the run is written */
	{ nullptr, nullptr, false, { "tulmadm", "set", "delta=5:share=yes" },
	    2, "tulmadm: share is a flag: Its value should be  \"y\" or "
	    "\"n\"\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "-x", "delta=5" },
	    1, "{tulmadm}", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "delta=5", "share=y" },
	    1, "{tulmadm}", "" },
	{ nullptr, nullptr, false, { "tulmadm", "show", "-V", "4" },
	    2, "tulmadm: Invalid argument for -V option\n{tulmadm}", "" },
	/* empty items */
	{ nullptr, nullptr, false, { "tulmadm", "set", "::" },
	    2, "tulmadm: Identifier '' unknown\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "delta=5::maxpri=7" },
	    2, "tulmadm: Identifier '' unknown\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "=5" },
	    2, "tulmadm: Identifier '' unknown\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "show", "" },
	    2, "tulmadm: unknown system flag ''\n{tulmadm}", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "-V", "", "delta=5" },
	    1, "tulmadm: Invalid argument for -V option\n{tulmadm}", "" },
	/* out of range, negative for unsigned, not finite */
	{ nullptr, nullptr, false, { "tulmadm", "set", "delta=65536" },
	    2, "tulmadm: delta is too large\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "delta=-1" },
	    2, "tulmadm: delta cannot be negative\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "maxushare=-0.5" },
	    2, "tulmadm: maxushare cannot be negative\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "lost=-1" },
	    2, "tulmadm: Lost user '-1' doesn't exist\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "idle=4294967297" },
	    2, "tulmadm: Idle user '4294967297' doesn't exist\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "maxpri=nan" },
	    2, "tulmadm: Malformed number: nan\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "asyncnice=-NaN" },
	    2, "tulmadm: Malformed number: -NaN\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "maxusage=inf" },
	    2, "tulmadm: Malformed number: inf\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "maxuserpri=1e999" },
	    2, "tulmadm: Malformed number: 1e999\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "maxpri=-infinity" },
	    2, "tulmadm: maxpri cannot be negative\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "usagedecay=nan" },
	    2, std::string(USAGEDECAY_USAGE) +
	    "tulmadm: bad time interval: nan\n", "" },
	/* megabyte words */
	{ nullptr, nullptr, false, { "tulmadm", "set", BIG_WORD + "=1" },
	    2, "tulmadm: Identifier '" + BIG_WORD + "' unknown\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "delta=" + BIG_NUMBER },
	    2, "tulmadm: delta is too large\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "lost=" + BIG_WORD },
	    2, "tulmadm: Lost user '" + BIG_WORD + "' doesn't exist\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "show", BIG_WORD },
	    2, "tulmadm: unknown system flag '" + BIG_WORD + "'\n{tulmadm}",
	    "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "-d", "-f", BIG_WORD },
	    2, "tulmadm: Kernel can't open limits database '" + BIG_WORD +
	    "'\nReason: File name too long\n", "" },
	/* bytes that are no characters of the locale, echoed as typed */
	{ nullptr, nullptr, true, { "tulmadm", "set", "\xff\xfe=1" },
	    2, "tulmadm: Identifier '\xff\xfe' unknown\n", "" },
	{ nullptr, nullptr, true, { "tulmadm", "set", "delta=\xff" },
	    2, "tulmadm: Malformed number: \xff\n", "" },
	{ nullptr, nullptr, true, { "tulmadm", "set", "share=\xc3" },
	    2, "tulmadm: share is a flag: Its value should be  \"y\" or "
	    "\"n\"\n", "" },
	{ nullptr, nullptr, true, { "tulmadm", "set", "lost=\xff" },
	    2, "tulmadm: Lost user '\xff' doesn't exist\n", "" },
	{ nullptr, nullptr, true, { "tulmadm", "show", "\xe2\x82" },
	    2, "tulmadm: unknown system flag '\xe2\x82'\n{tulmadm}", "" },
	/* conversions in items, never taken for formats */
	{ nullptr, nullptr, false, { "tulmadm", "set", "%s%n%x=1" },
	    2, "tulmadm: Identifier '%s%n%x' unknown\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "delta=%s%n%x" },
	    2, "tulmadm: Malformed number: %s%n%x\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "lost=%s%n" },
	    2, "tulmadm: Lost user '%s%n' doesn't exist\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "usagedecay=%n%s" },
	    2, std::string(USAGEDECAY_USAGE) +
	    "tulmadm: bad time interval: %n%s\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "show", "%s%n" },
	    2, "tulmadm: unknown system flag '%s%n'\n{tulmadm}", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "-d", "-f", "%s%n" },
	    2, std::string("tulmadm: Kernel can't open limits database '%s%n") +
	    NO_DATABASE, "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "-V", "%n", "delta=5" },
	    1, "tulmadm: Invalid argument for -V option\n{tulmadm}", "" },
	/* conversions in the program name */
	{ nullptr, PROGRAM_NAME, false, { "tulmadm", "set", "bogus" },
	    2, "%s%n%x: Identifier 'bogus' unknown\n", "" },
	{ nullptr, PROGRAM_NAME, false, { "tulmadm", "set", "-x" },
	    1, "{tulmadm}", "" },
	{ nullptr, PROGRAM_NAME, false, { "tulmadm", "set", "usagedecay=x" },
	    2, std::string(USAGEDECAY_USAGE) +
	    "%s%n%x: bad time interval: x\n", "" },
	/* an unreadable or damaged kernel */
	{ unreadable, nullptr, false, { "tulmadm", "show" },
	    2, std::string("tulmadm: {ROOT}/kernel/limits: Permission "
	    "denied\n") + NOT_INSTALLED, "" },
	{ unreadable, nullptr, false, { "tulmadm", "set", "delta=5" },
	    2, std::string("tulmadm: {ROOT}/kernel/limits: Permission "
	    "denied\n") + NOT_INSTALLED, "" },
	{ unreadable, nullptr, false, { "tulmadm" },
	    2, "tulmadm: {ROOT}/kernel/limits: Permission denied\n", "" },
	{ truncated, nullptr, false, { "tulmadm", "set", "delta=5" },
	    2, std::string("tulmadm: {ROOT}/kernel/limits: damaged kernel "
	    "structure (100 bytes, not 360)\n") + NOT_INSTALLED, "" },
	{ truncated_initial, nullptr, false, { "tulmadm", "set", "delta=5" },
	    2, "tulmadm: Can't set kernel limits structure.  Reason: "
	    "Input/output error\n", "" },
	{ halted, nullptr, false, { "tulmadm", "set", "delta=5" },
	    2, NOT_INSTALLED, "" },
	/* a configuration that cannot be read where it is needed */
	{ malformed_limconf, nullptr, false, { "tulmadm", "set", "share=y" },
	    2, std::string("tulmadm: ") + LIMCONF_REFUSED + CANNOT_ACTIVATE,
	    "" },
	{ malformed_limconf, nullptr, false, { "tulmadm", "set", "fileopen=y" },
	    2, std::string("tulmadm: ") + LIMCONF_REFUSED + CANNOT_ACTIVATE,
	    "" },
	{ malformed_limconf, nullptr, false, { "tulmadm", "set", "-d" },
	    2, std::string("tulmadm: ") + LIMCONF_REFUSED + CANNOT_ACTIVATE,
	    "" },
	{ accrual_too_large, nullptr, false, { "tulmadm", "set", "share=y" },
	    2, std::string("tulmadm: {ROOT}/etc/limconf:1: accrual quantum "
	    "must be a number from 1 to 4294967295: 4294967296\n") +
	    CANNOT_ACTIVATE, "" },
	{ unreadable_limconf, nullptr, false, { "tulmadm", "set", "limits=y" },
	    2, std::string("tulmadm: {ROOT}/etc/limconf: Permission denied\n") +
	    CANNOT_ACTIVATE, "" },
	/* databases outside the root: each is resolved inside it */
	{ nullptr, nullptr, false,
	    { "tulmadm", "set", "-d", "-f", "../../etc/passwd" },
	    2, std::string("tulmadm: Kernel can't open limits database "
	    "'../../etc/passwd") + NO_DATABASE, "" },
	{ nullptr, nullptr, false,
	    { "tulmadm", "set", "-d", "-f", "{NEIGHBOUR}" },
	    2, std::string("tulmadm: Kernel can't open limits database "
	    "'{NEIGHBOUR}") + NO_DATABASE, "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "-d", "-f", "{PASSWD}" },
	    2, std::string("tulmadm: Kernel can't open limits database "
	    "'{PASSWD}") + NO_DATABASE, "" },
	{ links_out, nullptr, false,
	    { "tulmadm", "set", "-d", "-f", "var/tulm/abs" },
	    2, std::string("tulmadm: Kernel can't open limits database "
	    "'var/tulm/abs") + NO_DATABASE, "" },
	{ links_out, nullptr, false,
	    { "tulmadm", "set", "-f", "var/tulm/rel", "fileopen=y" },
	    2, std::string("tulmadm: Kernel can't open limits database "
	    "'var/tulm/rel") + NO_DATABASE, "" },
	{ links_out, nullptr, false,
	    { "tulmadm", "set", "-d", "-f", "var/tulm/loop" },
	    2, "tulmadm: Kernel can't open limits database 'var/tulm/loop'\n"
	    "Reason: Too many levels of symbolic links\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "-d", "-f", "a\nb" },
	    2, "tulmadm: Kernel can't open limits database 'a\nb'\n"
	    "Reason: Invalid argument\n", "" },
	{ nullptr, nullptr, false, { "tulmadm", "set", "-d", "-f", "var/tulm" },
	    2, "tulmadm: Kernel can't open limits database 'var/tulm'\n"
	    "Reason: Is a directory\n", "" },
	/* a slash after a file, as a real lookup takes it */
	{ nullptr, nullptr, false,
	    { "tulmadm", "set", "-f", "/var/tulm/tulmDB/", "fileopen=y" },
	    2, "tulmadm: Kernel can't open limits database "
	    "'/var/tulm/tulmDB/'\nReason: Not a directory\n", "" },
	{ nullptr, nullptr, false,
	    { "tulmadm", "set", "-d", "-f", "var/tulm/tulmDB/." },
	    2, "tulmadm: Kernel can't open limits database "
	    "'var/tulm/tulmDB/.'\nReason: Not a directory\n", "" },
	{ links_out, nullptr, false,
	    { "tulmadm", "set", "-f", "var/tulm/db//", "fileopen=y" },
	    2, "tulmadm: Kernel can't open limits database 'var/tulm/db//'\n"
	    "Reason: Not a directory\n", "" },

	/* limsim */
	{ nullptr, nullptr, false, { "limsim" }, 2, "{limsim}", "" },
	{ nullptr, nullptr, false, { "limsim", "bogus" }, 2, "{limsim}", "" },
	{ nullptr, nullptr, false, { "limsim", "poke" }, 2, "{limsim}", "" },
	{ nullptr, nullptr, false, { "limsim", "boot" },
	    2, "limsim: {ROOT} is booted already; use --force to boot it "
	    "afresh\n", "" },
	{ nullptr, nullptr, false, { "limsim", "get", "bogus" },
	    2, "limsim: unknown field 'bogus'\n", "" },
	{ nullptr, nullptr, false, { "limsim", "poke", "delta" },
	    2, "limsim: 'delta' is not FIELD=VALUE\n", "" },
	{ nullptr, nullptr, false, { "limsim", "poke", "delta=0x10" },
	    2, "limsim: value '0x10' is out of the range of field delta\n",
	    "" },
	{ nullptr, nullptr, false, { "limsim", "get", "" },
	    2, "limsim: unknown field ''\n", "" },
	{ nullptr, nullptr, false, { "limsim", "poke", "" },
	    2, "limsim: '' is not FIELD=VALUE\n", "" },
	{ nullptr, nullptr, false, { "limsim", "poke", "delta=" },
	    2, "limsim: value '' is out of the range of field delta\n", "" },
	{ nullptr, nullptr, false, { "limsim", "poke", "hz=40000" },
	    2, "limsim: value '40000' is out of the range of field hz\n", "" },
	{ nullptr, nullptr, false, { "limsim", "poke", "delta=-1" },
	    2, "limsim: value '-1' is out of the range of field delta\n", "" },
	{ nullptr, nullptr, false, { "limsim", "poke", "swtch_count=-1" },
	    2, "limsim: value '-1' is out of the range of field swtch_count\n",
	    "" },
	{ nullptr, nullptr, false, { "limsim", "poke", "delta=nan" },
	    2, "limsim: value 'nan' is out of the range of field delta\n", "" },
	{ nullptr, nullptr, false, { "limsim", "poke", "flags=inf" },
	    2, "limsim: value 'inf' is out of the range of field flags\n", "" },
	{ nullptr, nullptr, false, { "limsim", "poke", "maxpri=1e999" },
	    2, "limsim: value '1e999' is out of the range of field maxpri\n",
	    "" },
	{ nullptr, nullptr, false, { "limsim", "poke", "delta=" + BIG_NUMBER },
	    2, "limsim: value '" + BIG_NUMBER +
	    "' is out of the range of field delta\n", "" },
	{ nullptr, nullptr, false, { "limsim", "get", BIG_WORD },
	    2, "limsim: unknown field '" + BIG_WORD + "'\n", "" },
	{ nullptr, nullptr, true, { "limsim", "get", "\xff" },
	    2, "limsim: unknown field '\xff'\n", "" },
	{ nullptr, nullptr, true, { "limsim", "poke", "\xc3=1" },
	    2, "limsim: unknown field '\xc3'\n", "" },
	{ nullptr, nullptr, false, { "limsim", "get", "%s%n%x" },
	    2, "limsim: unknown field '%s%n%x'\n", "" },
	{ nullptr, nullptr, false, { "limsim", "poke", "delta=%s%n" },
	    2, "limsim: value '%s%n' is out of the range of field delta\n",
	    "" },
	{ nullptr, nullptr, false, { "limsim", "fail", "124", "%s" },
	    2, "limsim: unknown errno '%s'\n", "" },
	{ nullptr, nullptr, false, { "limsim", "fail", "%n", "EIO" },
	    2, "limsim: '%n' is not a call that can fail (116, 124, 130, 135, "
	    "145, load, config)\n", "" },
	/* limsim names itself whatever it is run as */
	{ nullptr, PROGRAM_NAME, false, { "limsim", "get", "bogus" },
	    2, "limsim: unknown field 'bogus'\n", "" },
	{ truncated, nullptr, false, { "limsim", "get" },
	    2, "limsim: {ROOT}/kernel/limits: Input/output error\n", "" },
	{ truncated, nullptr, false, { "limsim", "poke", "delta=5" },
	    2, "limsim: {ROOT}/kernel/limits: Input/output error\n", "" },
	{ halted, nullptr, false, { "limsim", "poke", "delta=5" },
	    2, "limsim: kernel/limits: no such structure (not booted, or "
	    "halted)\n", "" },

	/* scanvals: the command line (2), then refused texts (1) */
	{ nullptr, nullptr, false, { "scanvals" },
	    2, "{probe}scanvals: a verb is needed\n", "" },
	{ nullptr, nullptr, false, { "scanvals", "bogus" },
	    2, "{probe}scanvals: bogus: unknown verb\n", "" },
	{ nullptr, nullptr, false, { "scanvals", "interval" },
	    2, "{probe}scanvals: interval: wrong number of operands\n", "" },
	{ nullptr, nullptr, false, { "scanvals", "num", "zz", "5" },
	    2, "{probe}scanvals: num: not a number: zz\n", "" },
	{ nullptr, nullptr, false, { "scanvals", "fmtinterval", "x" },
	    2, "{probe}scanvals: fmtinterval: not a signed 32-bit decimal: x\n",
	    "" },
	{ nullptr, nullptr, false, { "scanvals", "flagname", "x" },
	    2, "{probe}scanvals: flagname: not a number: x\n", "" },
	{ nullptr, nullptr, false, { "scanvals", "interval", "bogus" },
	    1, INTERVAL_USAGE, "" },
	{ nullptr, nullptr, false, { "scanvals", "date", "bogus" },
	    1, "{date}", "" },
	{ nullptr, nullptr, false, { "scanvals", "flag", "maybe" },
	    1, "{flag}", "" },
	{ nullptr, nullptr, false, { "scanvals", "date", "" },
	    1, "{date}", "" },
	{ nullptr, nullptr, false, { "scanvals", "flag", "" },
	    1, "{flag}", "" },
	{ nullptr, nullptr, false, { "scanvals", "fmttime", "" },
	    2, "{probe}scanvals: fmttime: not a signed 32-bit decimal: \n",
	    "" },
	{ nullptr, nullptr, false, { "scanvals", "num", "", "5" },
	    2, "{probe}scanvals: num: not a number: \n", "" },
	{ nullptr, nullptr, false, { "scanvals", "interval", "99999999999" },
	    1, INTERVAL_USAGE, "" },
	{ nullptr, nullptr, false, { "scanvals", "num", "0x10000", "70000" },
	    1, std::string("scanvals: overflow (type short)\n") + NUM_USAGE,
	    "" },
	{ nullptr, nullptr, false, { "scanvals", "fmtinterval", "99999999999" },
	    2, "{probe}scanvals: fmtinterval: not a signed 32-bit decimal: "
	    "99999999999\n", "" },
	{ nullptr, nullptr, false, { "scanvals", "flagname", "99" },
	    1, "usage: scanvals flagname VALUE\n"
	    "scanvals: flagname: not a flag value from 0 to 3: 99\n", "" },
	{ nullptr, nullptr, false, { "scanvals", "date", "1800/01/01 00:00" },
	    1, "{date}", "" },
	{ nullptr, nullptr, false, { "scanvals", "num", "0x100002", "-1" },
	    1, std::string("scanvals: overflow (type long)\n") + NUM_USAGE,
	    "" },
	{ nullptr, nullptr, false, { "scanvals", "fmtinterval", "5", "-1" },
	    2, "{probe}scanvals: fmtinterval: not a decimal from 0 up: -1\n",
	    "" },
	{ nullptr, nullptr, false, { "scanvals", "interval", "nan" },
	    1, INTERVAL_USAGE, "" },
	{ nullptr, nullptr, false, { "scanvals", "interval", "inf" },
	    1, INTERVAL_USAGE, "" },
	{ nullptr, nullptr, false, { "scanvals", "num", "0x100002", "nan" },
	    1, NUM_USAGE, "" },
	{ nullptr, nullptr, false, { "scanvals", "num", "0x100002", "-inf" },
	    1, NUM_USAGE, "" },
	{ nullptr, nullptr, false, { "scanvals", "fmttime", "nan" },
	    2, "{probe}scanvals: fmttime: not a signed 32-bit decimal: nan\n",
	    "" },
	{ nullptr, nullptr, false, { "scanvals", "interval", BIG_NUMBER },
	    1, INTERVAL_USAGE, "" },
	{ nullptr, nullptr, false, { "scanvals", "num", "0x100002",
	    BIG_NUMBER },
	    1, std::string("scanvals: overflow (type huge)\n") + NUM_USAGE,
	    "" },
	{ nullptr, nullptr, false, { "scanvals", "date", BIG_WORD },
	    1, "{date}", "" },
	{ nullptr, nullptr, false, { "scanvals", "flag", BIG_WORD },
	    1, "{flag}", "" },
	{ nullptr, nullptr, false, { "scanvals", "fmtinterval", BIG_NUMBER },
	    2, "{probe}scanvals: fmtinterval: not a signed 32-bit decimal: " +
	    BIG_NUMBER + "\n", "" },
	{ nullptr, nullptr, true, { "scanvals", "interval", "1\xff" },
	    1, INTERVAL_USAGE, "" },
	{ nullptr, nullptr, true, { "scanvals", "flag", "\xffs" },
	    1, "{flag}", "" },
	{ nullptr, nullptr, true, { "scanvals", "date", "\xe2\x82" },
	    1, "{date}", "" },
	{ nullptr, nullptr, true, { "scanvals", "num", "0x100002", "5\xff" },
	    1, NUM_USAGE, "" },
	{ nullptr, nullptr, false, { "scanvals", "interval", "%s%n%x" },
	    1, INTERVAL_USAGE, "" },
	{ nullptr, nullptr, false, { "scanvals", "num", "0x100002", "%s%n" },
	    1, NUM_USAGE, "" },
	{ nullptr, nullptr, false, { "scanvals", "date", "%s%n%x" },
	    1, "{date}", "" },
	{ nullptr, nullptr, false, { "scanvals", "num", "%s", "5" },
	    2, "{probe}scanvals: num: not a number: %s\n", "" },
	{ nullptr, PROGRAM_NAME, false, { "scanvals", "bogus" },
	    2, "{probe}%s%n%x: bogus: unknown verb\n", "" },
	{ nullptr, PROGRAM_NAME, false, { "scanvals", "interval", "x" },
	    1, INTERVAL_USAGE, "" },
	/* a configuration it cannot read: a warning, and the scan goes on */
	{ malformed_limconf, nullptr, false, { "scanvals", "interval", "1h" },
	    0, std::string("scanvals: ") + LIMCONF_REFUSED, "3600\n" },
	{ malformed_limconf, nullptr, false, { "scanvals", "interval", "x" },
	    1, std::string("scanvals: ") + LIMCONF_REFUSED + INTERVAL_USAGE,
	    "" },
	{ unreadable_limconf, PROGRAM_NAME, false,
	    { "scanvals", "interval", "1h" },
	    0, "%s%n%x: {ROOT}/etc/limconf: Permission denied\n", "3600\n" },

	/* no argument vector, not even a name: each as without a verb */
	{ truncated, nullptr, false, { "tulmadm" },
	    2, "tulmadm: {ROOT}/kernel/limits: damaged kernel structure (100 "
	    "bytes, not 360)\n", "", true },
	{ nullptr, nullptr, false, { "limsim" }, 2, "{limsim}", "", true },
	{ nullptr, nullptr, false, { "scanvals" },
	    2, "{probe}scanvals: a verb is needed\n", "", true },
	};
	auto usage = usage_texts();

	for (const Row &row : rows)
		check(row, usage);
}

/* Output that cannot be written is a failure, whatever the answer was. */
TEST(BadInput, WriteErrorOnStandardOutput)
{
	const struct {
		std::vector<std::string> argv;
		int status;
		const char *name; /* in the message, or null: no message */
	} cases[] = {
		{ { "tulmadm" }, 2, "tulmadm" },
		{ { "tulmadm", "show", "-V", "3" }, 2, "tulmadm" },
		{ { "tulmadm", "show", "adjgroups" }, 2, "tulmadm" },
		{ { "limsim", "get" }, 2, "limsim" },
		{ { "scanvals", "interval", "1h" }, 2, "scanvals" },
		{ { "scanvals", "fmtinterval", "90" }, 2, "scanvals" },
		/* nothing to write: the refusal stands */
		{ { "scanvals", "interval", "x" }, 1, nullptr },
	};
	SimRoot sim;

	for (const auto &c : cases) {
		std::vector<std::string> argv = { "/bin/sh", "-c",
			"exec \"$0\" \"$@\" >/dev/full",
			tulmtest::command(c.argv[0]) };
		argv.insert(argv.end(), c.argv.begin() + 1, c.argv.end());
		std::string shown;
		for (const auto &a : c.argv)
			shown += " " + a;
		SCOPED_TRACE(shown);

		Result r = sim.run(argv);
		EXPECT_EQ(r.status, c.status);
		if (c.name != nullptr)
			EXPECT_EQ(r.err, std::string(c.name) + ": write error on "
			    "standard output: No space left on device\n");
		else
			EXPECT_EQ(r.err, INTERVAL_USAGE);
	}
}

} // namespace
