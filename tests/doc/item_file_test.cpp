/*
 * The example item file of doc/: what show -s writes on a freshly booted
 * kernel, with comments added, and taken by set -F without a change.
 */
#include <gtest/gtest.h>
#include <string>

#include "sim.h"

using tulmtest::Result;
using tulmtest::RunOptions;
using tulmtest::SimRoot;

namespace {

/* The lines of text but blank ones and comments after the first line. */
std::string
without_comments(const std::string &text)
{
	std::string kept;
	bool first = true;

	for (const std::string &line : tulmtest::lines(text)) {
		if (first || (!line.empty() && line[0] != '#'))
			kept += line + "\n";
		first = false;
	}
	return kept;
}

TEST(ExampleItemFile, IsWhatShowWritesAndReadsBack)
{
	SimRoot sim;
	const std::string example = tulmtest::read_file(TULM_TEST_SOURCE_DIR
	    "/doc/tulm.conf");
	const std::string booted = sim.limits();
	RunOptions in;

	ASSERT_FALSE(example.empty());
	EXPECT_EQ(without_comments(example),
	    sim.tulmadm({ "show", "-s" }).out);
	in.input = example;
	Result r = sim.tulmadm({ "set", "-F", "-" }, in);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(sim.limits(), booted);
}

} // namespace
