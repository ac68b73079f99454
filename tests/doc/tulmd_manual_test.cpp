/*
 * tulmd(8) against the daemon: its synopsis is the usage text, every
 * option has its entry, every key of the status as JSON and every field of
 * the structure is described, and every example runs, on fake
 * control-group trees.
 */
#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include "cgtree.h"
#include "manual.h"
#include "sim.h"

using manual::named;
using manual::section;
using tulmtest::CgFake;
using tulmtest::CgKind;
using tulmtest::Result;
using tulmtest::SimRoot;

namespace {

const std::string PAGE = TULM_TEST_SOURCE_DIR "/doc/tulmd.8";

std::string
lower(std::string text)
{
	for (char &c : text)
		c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
	return text;
}

/*
 * The forms of the synopsis are those of the usage text, whose
 * placeholders are in capitals, with --help and --version after them; its
 * options are the options of the OPTIONS section.
 */
TEST(TulmdManual, SynopsisIsTheUsageText)
{
	SimRoot sim;
	const std::string page = tulmtest::read_file(PAGE);
	Result r = sim.run({ "tulmd", "--help" });
	ASSERT_EQ(r.status, 0) << r.err;
	std::vector<std::string> usage;

	for (const std::string &line : tulmtest::lines(r.out))
		usage.push_back(lower(line.substr(line.find("tulmd"))));
	usage.insert(usage.end(), { "tulmd --help", "tulmd --version" });
	std::vector<std::string> forms;
	for (const std::string &form : manual::synopsis_forms(page))
		forms.push_back(lower(form));
	EXPECT_EQ(forms, usage);

	/* an option follows a blank or a bracket; a placeholder's dash not */
	static const std::regex option(R"([ \[](-[-a-z]+))");
	std::vector<std::string> in_synopsis;
	for (const std::string &form : forms)
		for (std::sregex_iterator m(form.begin(), form.end(), option),
		     end; m != end; ++m)
			in_synopsis.push_back((*m)[1].str());
	std::vector<std::string> tagged = manual::tagged_options(page);
	std::sort(in_synopsis.begin(), in_synopsis.end());
	std::sort(tagged.begin(), tagged.end());
	EXPECT_EQ(tagged, in_synopsis);
}

/* Whether each word of a list stands in the page's section. */
void
expect_named(const std::string &heading, const std::vector<std::string> &words)
{
	const std::string text = section(tulmtest::read_file(PAGE), heading);

	ASSERT_NE(text, "") << heading;
	for (const std::string &w : words)
		EXPECT_TRUE(named(text, w)) << w << " in " << heading;
}

TEST(TulmdManual, EveryStatusKeyIsDescribed)
{
	SimRoot sim;
	CgFake fake(CgKind::V2, true);
	tulmtest::RunOptions opt;
	opt.env = { "TULM_CGROUP_ROOT=" + fake.root };
	fake.add_user(1000);
	fake.set_populated(1000, true);

	ASSERT_EQ(sim.run({ "tulmd", "--once" }, opt).status, 0);
	Result r = sim.run({ "tulmd", "status", "-j" });
	ASSERT_EQ(r.status, 0) << r.err;
	Result keys = tulmtest::json_view("keys", r.out);
	ASSERT_EQ(keys.status, 0) << keys.err;
	std::vector<std::string> names;
	for (const std::string &path : tulmtest::lines(keys.out))
		names.push_back(path.substr(path.rfind('.') + 1));
	EXPECT_GT(names.size(), 15u) << keys.out;
	expect_named("STATUS", names);
}

TEST(TulmdManual, EveryFieldOfTheStructureIsDescribed)
{
	SimRoot sim;
	Result r = sim.limsim({ "get" });
	ASSERT_EQ(r.status, 0) << r.err;
	std::vector<std::string> fields;

	for (const std::string &line : tulmtest::lines(r.out))
		fields.push_back(line.substr(0, line.find(' ')));
	EXPECT_GT(fields.size(), 30u) << r.out;
	expect_named("THE LIMITS STRUCTURE", fields);
}

/*
 * Each example of the page, run as it stands by a shell, one after the
 * other in one root that stands for the installed system's /var/lib/tulm,
 * with /tmp a directory of its own.  The daemon's hierarchy is a fake tree
 * where bob and alice have processes; jq is the harness's viewer's path
 * filter, and systemctl starts or reloads a unit of the source as one run
 * of the daemon.  What each prints is checked, and what the database gives.
 */
TEST(TulmdManual, EveryExampleRuns)
{
	const std::string heads = "NAME   UID GROUP SHARES ENTITLEMENT USAGE "
	    "SHAREPRI WEIGHT  CPU\n";
	const struct {
		const char *first_line;
		std::string out;
	} expected[] = {
		{ "systemctl enable --now tulmd.service", "" },
		{ "tulmd status", heads +
		    "bob   1000 -          1    0.500000     0        0    100 "
		    "0.0%\n"
		    "alice 1001 -          1    0.500000     0        0    100 "
		    "0.0%\n" },
		{ "tulmd status -j | jq .runs", "1\n" },
		{ "printf 'bob 2\\nalice 1\\n' >/var/lib/tulm/var/tulm/tulmDB",
		    "" },
		{ "export TULM_SIMROOT=/tmp/sim TULM_CGROUP_ROOT=/tmp/cg",
		    "NAME  UID GROUP SHARES ENTITLEMENT USAGE SHAREPRI WEIGHT  "
		    "CPU\n"
		    "bob  1000 -          1    1.000000     0        0    100 "
		    "0.0%\n" },
	};
	SimRoot sim;
	CgFake fake(CgKind::V2, true);
	for (uint32_t uid : { 1000u, 1001u }) {
		fake.add_user(uid);
		fake.set_populated(uid, true);
	}
	std::string sbin = tulmtest::command("tulmd");
	sbin.erase(sbin.rfind('/'));
	const std::string units = TULM_TEST_SOURCE_DIR "/systemd/";
	const std::string prelude = "set -e\nPATH='" + sbin + "':$PATH\n"
	    "export TULM_CGROUP_ROOT='" + fake.root + "'\n"
	    "jq() { " + tulmtest::json_view_command("path") + " \"$1\"; }\n"
	    "systemctl() {\n"
	    "\tcase \"$1 $2\" in\n"
	    "\t'enable --now') unit='" + units + "'$3.in ;;\n"
	    "\treload\\ *) unit='" + units + "'$2.in\n"
	    "\t\tgrep -q ^ExecReload= \"$unit\" ;;\n"
	    "\t*) return 1 ;;\n"
	    "\tesac\n"
	    "\t[ -f \"$unit\" ] && tulmd --once\n"
	    "}\n";
	const std::vector<std::string> examples = manual::examples(
	    tulmtest::read_file(PAGE));
	ASSERT_EQ(examples.size(), std::size(expected));

	for (size_t i = 0; i < examples.size(); i++) {
		std::string script = examples[i];
		SCOPED_TRACE(script);
		ASSERT_EQ(script.substr(0, script.find('\n')),
		    expected[i].first_line);
		/* /tmp first: the root itself is in /tmp */
		script = std::regex_replace(script, std::regex("([ >=])/tmp/"),
		    "$1" + sim.root + "/tmp/");
		script = std::regex_replace(script,
		    std::regex("([ >=])/var/lib/tulm/"), "$1" + sim.root + "/");
		Result r = sim.run({ "/bin/sh", "-c", "cd \"$0\" && " +
		    prelude + script, sim.root });
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.out, expected[i].out);
	}
	/* bob's two shares to alice's one, none of them with usage yet */
	EXPECT_EQ(fake.weight(1000), 133);
	EXPECT_EQ(fake.weight(1001), 67);
}

} // namespace
