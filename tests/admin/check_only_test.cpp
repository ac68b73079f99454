/*
 * set -n: every run checked as the real one is, with its output, message
 * and status, while no file of the root changes, not even the lock.
 */
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "sim.h"

using tulmtest::Result;
using tulmtest::RunOptions;
using tulmtest::SimRoot;

namespace {

struct Twin {
	const char *name;
	std::function<void(const SimRoot &)> setup;
	std::vector<std::string> args; /* after "set", without -n */
	bool unprivileged;
	int status; /* of both runs */
	std::string input = "";
};

void
none(const SimRoot &)
{
}

/* text with the root's path, which messages may name, as ROOT. */
std::string
rooted(const SimRoot &sim, std::string text)
{
	for (size_t at; (at = text.find(sim.root)) != std::string::npos;)
		text.replace(at, sim.root.size(), "ROOT");
	return text;
}

void
open_database(const SimRoot &sim)
{
	ASSERT_EQ(sim.tulmadm({ "set", "fileopen=y" }).status, 0);
}

/*
 * Each case on two roots set up alike: set -n on one, the real set on the
 * other.  Both print the same and end alike; the first root is unchanged
 * file for file, and only an accepted real run writes to the kernel.
 */
void
expect_twins(const std::vector<Twin> &cases)
{
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		SimRoot checked, real;
		RunOptions opt;
		opt.unprivileged = c.unprivileged;
		opt.input = c.input;
		std::vector<std::string> args = { "set", "-n" }, real_args = {
			"set"
		};
		args.insert(args.end(), c.args.begin(), c.args.end());
		real_args.insert(real_args.end(), c.args.begin(), c.args.end());
		for (const SimRoot *sim : { &checked, &real }) {
			c.setup(*sim);
			unlink((sim->root + "/kernel/.lock").c_str());
		}
		auto before = checked.files();
		std::string journal = real.journal();

		Result n = checked.tulmadm(args, opt);
		Result r = real.tulmadm(real_args, opt);
		EXPECT_EQ(n.out, r.out);
		EXPECT_EQ(rooted(checked, n.err), rooted(real, r.err));
		EXPECT_EQ(n.status, c.status) << n.err;
		EXPECT_EQ(r.status, c.status) << r.err;
		EXPECT_EQ(checked.files(), before);
		EXPECT_EQ(real.journal() != journal, c.status == 0);
	}
}

TEST(CheckOnly, AcceptedRunsPrintWhatTheRealOnePrints)
{
	expect_twins({
		{ "a parameter", none, { "delta=5" }, false, 0 },
		{ "the report", none, { "-V", "3", "delta=5:maxpri=7" }, false,
		    0 },
		{ "defaults", none, { "-v", "-d" }, false, 0 },
		{ "owners", none, { "-v", "lost=bob:idle=1234" }, false, 0 },
		{ "open", none, { "-v", "fileopen=y" }, false, 0 },
		{ "open a named file", none, { "-f", "/etc/limconf", "-v",
		    "fileopen=y:share=y" }, false, 0 },
		{ "close", open_database, { "-v", "fileopen=n:limits=n" },
		    false, 0 },
		{ "ignored -f", open_database, { "-d", "-f", "/nosuch" },
		    false, 0 },
		{ "an item file", none, { "-v", "-F", "-" }, false, 0,
		    "delta=5\nfileopen=y # open it\n" },
	});
}

TEST(CheckOnly, RefusalsAreForeseen)
{
	auto fault = [](const char *cmd, const char *err) {
		return [=](const SimRoot &sim) { sim.fail(cmd, err); };
	};
	auto no_database = [](const SimRoot &sim) {
		unlink((sim.root + "/var/tulm/tulmDB").c_str());
	};
	expect_twins({
		{ "write", fault("124", "EIO"), { "delta=5" }, false, 2 },
		{ "idle", fault("130", "ENOSPC"), { "idle=bob" }, false, 2 },
		{ "lost", fault("135", "EIO"), { "lost=bob:delta=5" }, false,
		    2 },
		{ "open", fault("116", "EACCES"), { "fileopen=y:delta=5" },
		    false, 2 },
		{ "close", [&](const SimRoot &sim) {
			open_database(sim);
			sim.fail("116", "EBUSY");
		    }, { "fileopen=n" }, false, 2 },
		{ "no database file", no_database, { "-d" }, false, 2 },
		{ "no named file", none, { "-f", "var/nosuch", "fileopen=y" },
		    false, 2 },
		{ "a directory", none, { "-f", "var/tulm", "fileopen=y" },
		    false, 2 },
		{ "unprivileged", none, { "delta=5" }, true, 2 },
		{ "unprivileged lnode", none, { "lost=bob" }, true, 2 },
		{ "unprivileged open", none, { "fileopen=y" }, true, 2 },
		{ "configuration", fault("config", "EIO"), { "share=y" }, false,
		    2 },
		{ "a bad item", none, { "delta=5:maxpri=x" }, false, 2 },
		{ "an unknown user", none, { "idle=nosuch" }, false, 2 },
		{ "a bad line", none, { "-F", "-" }, false, 2,
		    "delta=5\n\nmaxpri=x\n" },
		{ "a refused line", fault("116", "ENOENT"), { "-F", "-" }, false,
		    2, "delta=5\nfileopen=y\n" },
	});
}

TEST(CheckOnly, OnlyWithSetAndOnce)
{
	SimRoot sim;
	const struct {
		std::vector<std::string> args;
		int status;
	} cases[] = {
		{ { "show", "-n" }, 2 },
		{ { "show", "-n", "share" }, 2 },
		{ { "set", "-n", "-n", "delta=5" }, 1 },
		{ { "set", "-n" }, 1 },
		{ { "set", "delta=5", "-n" }, 1 },
	};
	auto files = sim.files();

	for (const auto &c : cases) {
		Result r = sim.tulmadm(c.args);
		EXPECT_EQ(r.err, tulmtest::TULMADM_USAGE) << c.args.back();
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.status, c.status) << c.args.back();
	}
	EXPECT_EQ(sim.files(), files);
}

} // namespace
