/*
 * The scanvals probe command, run in a sim root: each verb's output, the
 * module's usage texts for refused values (status 1), and the refused
 * command lines (status 2).
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sim.h"

namespace {

using tulmtest::Result;
using tulmtest::RunOptions;
using tulmtest::SimRoot;

const char INTERVAL_USAGE[] = "Usage: interval{+|-|=}[Nw][Nd][Nh][Nm][Ns]"
			      "  e.g. +12h =1w1d -364d23h59m59s\n";
const char NUM_USAGE[] = "num{+|-|=}[0|0x]integer[.frac][[K|M|G|T][B][.]"
			 "[s|m|h|d|w]|u]\n";
const char NUM_FLOAT_USAGE[] =
    "num{+|-|=}[integer][.frac][{e|E}[+|-]integer]\n";
const char DATE_USAGE[] =
    "Usage: date{{+|-}interval|=date}  where\n"
    "\tinterval is [Nw][Nd][Nh][Nm][Ns]  e.g. 1w2d 365d 364d23h59m59s\n"
    "\tdate is [[[[[yyyy/]{mm|mon}/]dd] hh:]mm][.[ss]]  "
    "e.g. 1989/01/02 14:30.00\n"
    "NOTE: usage of month abbreviations rather than digits isdeprecated\n";
const std::string FLAG_TAIL = "={set|clear|group|inherit}\n"
			      "The following abbreviations are also allowed:\n"
			      "\ts -- set\n\tc -- clear\n\tg -- group\n"
			      "\ti -- inherit\n";
const char PROBE_USAGE[] = "usage: scanvals interval TEXT\n"
			   "       scanvals num TYPE TEXT\n"
			   "       scanvals date TEXT\n"
			   "       scanvals flag TEXT\n"
			   "       scanvals fmtinterval SECONDS [WIDTH]\n"
			   "       scanvals fmttime EPOCH\n"
			   "       scanvals flagname VALUE\n"
			   "       scanvals lines\n";

/* What flagname says of a number that names no flag value. */
std::string
flagname_refusal(const std::string &value)
{
	return "usage: scanvals flagname VALUE\n"
	       "scanvals: flagname: not a flag value from 0 to 3: " +
	    value + "\n";
}

struct Row {
	std::vector<std::string> args;
	std::string input;
	std::string out, err;
	int status;
};

void
check(const SimRoot &sim, const Row &r, const RunOptions &opt = {})
{
	RunOptions o = opt;
	o.input = r.input;
	Result got = sim.scanvals(r.args, o);
	std::string shown;

	for (const auto &a : r.args)
		shown += " [" + a.substr(0, 40) + "]";
	SCOPED_TRACE("scanvals" + shown);
	EXPECT_FALSE(got.signaled);
	EXPECT_EQ(r.status, got.status);
	EXPECT_EQ(r.out, got.out);
	EXPECT_EQ(r.err, got.err);
	EXPECT_EQ("", sim.journal());
}

TEST(Probe, EachVerbPrintsItsResult)
{
	SimRoot sim;
	const std::string long_line(5000, 'x');
	const Row rows[] = {
		{ { "interval", "1w2d" }, "", "777600\n", "", 0 },
		{ { "interval", "" }, "", "0\n", "", 0 },
		{ { "num", "0x1000004", "1K" }, "", "1\n", "", 0 },
		{ { "num", "0x100000", "4294967295" }, "", "4294967295\n", "",
		    0 },
		{ { "num", "0x10004", "63M" }, "", "64512\n", "", 0 },
		{ { "num", "4", "7" }, "", "0\n", "", 0 },
		/* the sample configuration's quantum of 60 */
		{ { "num", "0x1000003", "10Kh" }, "", "4320000\n", "", 0 },
		{ { "date", "1989/01/02 14:30.00" }, "", "599751000\n", "", 0 },
		{ { "date", "1970/01/01 00:59.59" }, "", "-1\n", "", 0 },
		{ { "flag", "SET" }, "", "1\n", "", 0 },
		{ { "flag", "i" }, "", "0\n", "", 0 },
		{ { "fmtinterval", "-90" }, "", "-1m30s\n", "", 0 },
		{ { "fmtinterval", "90061", "4" }, "", "1d+\n", "", 0 },
		/* a width past an int is no limit */
		{ { "fmtinterval", "90061", "99999999999999999999" }, "",
		    "1d1h1m1s\n", "", 0 },
		{ { "fmtinterval", "-2147483648", "0" }, "",
		    "-3550w5d3h14m8s\n", "", 0 },
		{ { "fmttime", "599751000" }, "", "Mon Jan  2 14:30:00 1989\n",
		    "", 0 },
		{ { "fmttime", "-1" }, "", "Thu Jan  1 00:59:59 1970\n", "",
		    0 },
		{ { "flagname", "0" }, "", "inherit\n", "", 0 },
		{ { "flagname", "0x3" }, "", "group\n", "", 0 },
		{ { "lines" }, std::string("a\n\nb\0c\nd", 8),
		    "1\ta\n0\t\n1\tb\n1\td\n", "", 0 },
		{ { "lines" }, "", "", "", 0 },
		{ { "lines" }, long_line + "\n\nlast",
		    "5000\t" + long_line + "\n0\t\n4\tlast\n", "", 0 },
	};

	for (const auto &r : rows)
		check(sim, r);
}

TEST(Probe, RefusedValuesGiveTheModulesUsage)
{
	SimRoot sim;
	const std::string digits(100000, '9');
	const Row rows[] = {
		{ { "interval", "1h30" }, "", "", INTERVAL_USAGE, 1 },
		{ { "interval", "--" }, "", "", INTERVAL_USAGE, 1 },
		{ { "interval", digits }, "", "", INTERVAL_USAGE, 1 },
		{ { "num", "0x1000004", "1KBB" }, "", "", NUM_USAGE, 1 },
		{ { "num", "0x10", "x" }, "", "", NUM_FLOAT_USAGE, 1 },
		{ { "num", "0x100004", "4T" }, "", "",
		    std::string("scanvals: overflow (type long)\n") + NUM_USAGE,
		    1 },
		{ { "num", "0x100000", "-1" }, "", "",
		    std::string("scanvals: overflow (type long)\n") + NUM_USAGE,
		    1 },
		{ { "num", "0x1000000", digits }, "", "",
		    std::string("scanvals: overflow (type huge)\n") + NUM_USAGE,
		    1 },
		/* floating values past 2^64 overflow their item's width */
		{ { "num", "0x100003", "1.0Ew" }, "", "",
		    std::string("scanvals: overflow (type long)\n") + NUM_USAGE,
		    1 },
		{ { "num", "0x100000", "1.0e30" }, "", "",
		    std::string("scanvals: overflow (type long)\n") + NUM_USAGE,
		    1 },
		{ { "num", "0x10000", "1.0e30" }, "", "",
		    std::string("scanvals: overflow (type short)\n") + NUM_USAGE,
		    1 },
		{ { "num", "4", "1.0e30" }, "", "",
		    std::string("scanvals: overflow (type huge)\n") + NUM_USAGE,
		    1 },
		{ { "date", "tomorrow" }, "", "", DATE_USAGE, 1 },
		{ { "date", "1850/01/01 00:00" }, "", "", DATE_USAGE, 1 },
		{ { "flag", "" }, "", "", "Usage: flag" + FLAG_TAIL, 1 },
		/* VALUE is a number: its own usage line and range, as typed */
		{ { "flagname", "4" }, "", "", flagname_refusal("4"), 1 },
		{ { "flagname", "9" }, "", "", flagname_refusal("9"), 1 },
		{ { "flagname", "-1" }, "", "", flagname_refusal("-1"), 1 },
		{ { "flagname", "0x4" }, "", "", flagname_refusal("0x4"), 1 },
		{ { "flagname", "-99999999999999999999" }, "", "",
		    flagname_refusal("-99999999999999999999"), 1 },
	};

	for (const auto &r : rows)
		check(sim, r);
}

TEST(Probe, InvalidMultibyteTextIsRefused)
{
	SimRoot sim;
	RunOptions utf8;

	utf8.env = { "LC_ALL=C.UTF-8" };
	check(sim, { { "interval", "5m\xff" }, "", "", INTERVAL_USAGE, 1 },
	    utf8);
	check(sim, { { "num", "0x1000004", "1\xc3" }, "", "", NUM_USAGE, 1 },
	    utf8);
	check(sim, { { "flag", "\xc3\x28" }, "", "", "Usage: flag" + FLAG_TAIL,
	    1 }, utf8);
}

TEST(Probe, WrongCommandLines)
{
	SimRoot sim;
	const struct {
		std::vector<std::string> args;
		const char *message;
	} rows[] = {
		{ {}, "a verb is needed" },
		{ { "frob" }, "frob: unknown verb" },
		{ { "interval" }, "interval: wrong number of operands" },
		{ { "interval", "1", "2" },
		    "interval: wrong number of operands" },
		{ { "lines", "x" }, "lines: wrong number of operands" },
		{ { "fmtinterval", "2147483648" },
		    "fmtinterval: not a signed 32-bit decimal: 2147483648" },
		{ { "fmtinterval", "-2147483649" },
		    "fmtinterval: not a signed 32-bit decimal: -2147483649" },
		{ { "fmtinterval", " 5" },
		    "fmtinterval: not a signed 32-bit decimal:  5" },
		{ { "fmtinterval", "0x10" },
		    "fmtinterval: not a signed 32-bit decimal: 0x10" },
		{ { "fmtinterval", "1", "-1" },
		    "fmtinterval: not a decimal from 0 up: -1" },
		{ { "fmtinterval", "1", "+1" },
		    "fmtinterval: not a decimal from 0 up: +1" },
		{ { "fmttime", "" }, "fmttime: not a signed 32-bit decimal: " },
		{ { "fmttime", "1x" },
		    "fmttime: not a signed 32-bit decimal: 1x" },
		{ { "num", "0x100000000", "1" },
		    "num: not a number: 0x100000000" },
		{ { "num", "-1", "1" }, "num: not a number: -1" },
		{ { "num", "0x", "1" }, "num: not a number: 0x" },
		{ { "flagname", "x" }, "flagname: not a number: x" },
		{ { "flagname", "-" }, "flagname: not a number: -" },
	};

	for (const auto &r : rows) {
		std::vector<std::string> args = r.args;

		check(sim, { args, "", "",
		    std::string(PROBE_USAGE) + "scanvals: " + r.message + "\n",
		    2 });
	}
}

/* A read error is no end of input: the run fails and says why. */
TEST(Probe, LinesReportAReadError)
{
	SimRoot sim;
	Result r = sim.run({ "/bin/sh", "-c",
	    tulmtest::command("scanvals") + " lines <" + sim.root });

	EXPECT_FALSE(r.signaled);
	EXPECT_EQ(2, r.status);
	EXPECT_EQ("", r.out);
	EXPECT_EQ("scanvals: read error on standard input: Is a directory\n",
	    r.err);
}

/* Without a configuration the accrual quantum stays 1, and nothing is said. */
TEST(Probe, NoConfigurationMeansAQuantumOfOne)
{
	SimRoot sim(nullptr, tulmtest::DEFAULT_PASSWD, false);

	check(sim, { { "num", "0x1000003", "10Kh" }, "", "72000\n", "", 0 });
}

} // namespace
