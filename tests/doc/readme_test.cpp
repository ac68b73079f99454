/*
 * The README's walk-through, run as a reader of a fresh checkout runs it
 * after the set-up commands: in a checkout whose build tree is this one and
 * whose var/sim was booted as `make run` boots it, "Using it" and then
 * "Scheduling for real", each command as it stands.
 */
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "sim.h"

using tulmtest::Result;
using tulmtest::RunOptions;
using tulmtest::SimRoot;

namespace {

/* The indented lines under a heading ("" for the top), unindented. */
std::vector<std::string>
block(const std::string &readme, const std::string &heading)
{
	std::vector<std::string> lines;
	bool inside = heading.empty();

	for (const std::string &line : tulmtest::lines(readme)) {
		if (line.rfind("## ", 0) == 0)
			inside = line == heading;
		else if (inside && line.rfind("    ", 0) == 0)
			lines.push_back(line.substr(4));
	}
	return lines;
}

TEST(Readme, UsingItRunsInOrderAfterTheSetUp)
{
	SimRoot checkout(nullptr, tulmtest::DEFAULT_PASSWD, false);
	const std::string &dir = checkout.root;
	RunOptions make_run;

	ASSERT_EQ(symlink(TULM_TEST_SOURCE_DIR "/README.md",
	    (dir + "/README.md").c_str()), 0);
	ASSERT_EQ(symlink(TULM_TEST_BUILD_TREE, (dir + "/build").c_str()), 0);
	std::string readme = checkout.read("README.md");

	std::vector<std::string> setup = block(readme, "");
	ASSERT_EQ(setup.size(), 2u);
	EXPECT_EQ(setup[0].substr(0, 9), "make run ");
	EXPECT_EQ(setup[1].substr(0, 10), "make test ");
	make_run.env = { "TULM_SIMROOT=" + dir + "/var/sim" };
	ASSERT_EQ(checkout.run({ "limsim", "boot" }, make_run).status, 0);

	std::string script = "set -e\n";
	for (const char *heading :
	     { "## Using it", "## Scheduling for real" }) {
		std::vector<std::string> lines = block(readme, heading);
		ASSERT_FALSE(lines.empty()) << heading;
		for (const std::string &line : lines)
			script += line + "\n";
	}
	checkout.write("using-it", script);
	Result r = checkout.run({ "/bin/sh", "-c",
	    "cd \"$0\" && exec /bin/sh -x using-it", dir });
	EXPECT_EQ(r.status, 0) << script << r.err;
	/* no command warned: standard error holds only the trace */
	for (const std::string &line : tulmtest::lines(r.err))
		EXPECT_EQ(line.substr(0, 2), "+ ") << line;
}

} // namespace
