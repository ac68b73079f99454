/*
 * tulmadm --help and --version: the whole command line, answered on
 * standard output whatever state the kernel is in; with any other word
 * they are what they were before.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sim.h"

using tulmtest::Result;
using tulmtest::RunOptions;
using tulmtest::SimRoot;
using tulmtest::TULMADM_USAGE;

namespace {

const std::string VERSION = "tulmadm " TULM_TEST_VERSION "\n";

/* How the kernel is found: the answers never depend on it. */
enum RootState { BOOTED, HALTED, DAMAGED, NO_ROOT };

const struct {
	const char *name;
	RootState state;
} roots[] = {
	{ "booted", BOOTED },
	{ "halted", HALTED },
	{ "damaged structure", DAMAGED },
	{ "no root at all", NO_ROOT },
};

/* A root in that state, and the options that find it. */
RunOptions
prepare(const SimRoot &sim, RootState state)
{
	RunOptions opt;

	switch (state) {
	case BOOTED:
		break;
	case HALTED:
		EXPECT_EQ(sim.limsim({ "halt" }).status, 0);
		break;
	case DAMAGED:
		sim.write("kernel/limits", "abc");
		break;
	case NO_ROOT:
		opt.env = { "TULM_SIMROOT=" + sim.root + "/no/root" };
		break;
	}
	return opt;
}

TEST(HelpVersion, AnsweredWithoutTheKernel)
{
	const struct {
		const char *word;
		const std::string &out;
	} words[] = {
		{ "--help", TULMADM_USAGE },
		{ "--version", VERSION },
	};

	for (const auto &root : roots) {
		SimRoot sim;
		RunOptions opt = prepare(sim, root.state);
		std::string limits = sim.limits();

		for (const auto &w : words) {
			Result r = sim.tulmadm({ w.word }, opt);
			EXPECT_EQ(r.out, w.out) << w.word << ", " << root.name;
			EXPECT_EQ(r.err, "") << w.word << ", " << root.name;
			EXPECT_EQ(r.status, 0) << w.word << ", " << root.name;
		}
		EXPECT_EQ(sim.journal(), "") << root.name;
		EXPECT_EQ(sim.limits(), limits) << root.name;
	}
}

/* With another word, or not spelt exactly, they are no lone words. */
TEST(HelpVersion, OtherCommandLinesAreAsBefore)
{
	const std::string absent = "tulmadm: Quon system not installed.\n";
	const struct {
		std::vector<std::string> args;
		RootState state;
		const std::string &err;
		int status;
	} cases[] = {
		{ { "--help", "x" }, BOOTED, TULMADM_USAGE, 1 },
		{ { "--version", "--help" }, BOOTED, TULMADM_USAGE, 1 },
		{ { "--help", "--help" }, BOOTED, TULMADM_USAGE, 1 },
		{ { "show", "--help" }, BOOTED, TULMADM_USAGE, 2 },
		{ { "show", "--version" }, BOOTED, TULMADM_USAGE, 2 },
		{ { "set", "--help" }, BOOTED, TULMADM_USAGE, 1 },
		{ { "--hel" }, BOOTED, TULMADM_USAGE, 1 },
		{ { "--helpx" }, BOOTED, TULMADM_USAGE, 1 },
		{ { "--Help" }, BOOTED, TULMADM_USAGE, 1 },
		{ { "-help" }, BOOTED, TULMADM_USAGE, 1 },
		{ { "--" }, BOOTED, TULMADM_USAGE, 1 },
		{ { "-" }, BOOTED, TULMADM_USAGE, 1 },
		{ { "--help", "x" }, HALTED, absent, 2 },
		{ { "--hel" }, HALTED, absent, 2 },
		{ { "show", "--help" }, NO_ROOT, absent, 2 },
	};

	for (const auto &c : cases) {
		SimRoot sim;
		RunOptions opt = prepare(sim, c.state);
		Result r = sim.tulmadm(c.args, opt);
		std::string shown;
		for (auto &a : c.args)
			shown += "[" + a + "]";

		EXPECT_EQ(r.out, "") << shown;
		EXPECT_EQ(r.err, c.err) << shown;
		EXPECT_EQ(r.status, c.status) << shown;
		EXPECT_EQ(sim.journal(), "") << shown;
	}
}

/* The help is the refusals' usage text, in the language of the run. */
TEST(HelpVersion, HelpIsTheUsageOfTheRefusals)
{
	SimRoot sim;
	RunOptions german;
	german.env = { "LC_ALL=C.UTF-8", "LANGUAGE=de" };

	Result help = sim.tulmadm({ "--help" }, german);
	Result refused = sim.tulmadm({ "bogus" }, german);
	EXPECT_EQ(help.status, 0);
	EXPECT_EQ(help.out, refused.err);
	EXPECT_NE(help.out, TULMADM_USAGE) << "translated";
	EXPECT_EQ(sim.tulmadm({ "--version" }, german).out, VERSION);
}

TEST(HelpVersion, WriteErrorFails)
{
	for (const auto &root : roots) {
		SimRoot sim;
		RunOptions opt = prepare(sim, root.state);

		for (const char *word : { "--help", "--version" }) {
			Result r = sim.run({ "/bin/sh", "-c",
			    tulmtest::command("tulmadm") + " " + word +
			    " >/dev/full" }, opt);
			EXPECT_EQ(r.status, 2) << word << ", " << root.name;
			EXPECT_EQ(r.err, "tulmadm: write error on standard output: "
			    "No space left on device\n") << word << ", "
			    << root.name;
		}
	}
}

/* limsim and scanvals take every word not a verb as a wrong command line. */
TEST(HelpVersion, OnlyTulmadmTakesThem)
{
	SimRoot sim;

	for (const char *command : { "limsim", "scanvals" })
		for (const char *word : { "--help", "--version" }) {
			Result r = sim.run({ command, word });
			EXPECT_EQ(r.out, "") << command << " " << word;
			EXPECT_EQ(r.err.substr(0, 7), "usage: ")
			    << command << " " << word;
			EXPECT_EQ(r.status, 2) << command << " " << word;
		}
}

} // namespace
