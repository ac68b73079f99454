/*
 * tulmadm(8) against the command: every key that show -j writes is
 * named in the page's section on that output, every form of its synopsis
 * and of the usage text is a command line that tulmadm takes, every option
 * is in the synopsis, and every example runs.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "manual.h"
#include "sim.h"

using manual::named;
using manual::section;
using manual::synopsis_forms;
using tulmtest::Result;
using tulmtest::SimRoot;

namespace {

const std::string PAGE = TULM_TEST_SOURCE_DIR "/doc/tulmadm.8";

enum Choice { NONE, FIRST, LAST };

/*
 * A form with every [optional part] left out (NONE) or taken with its
 * first or last alternative, each {choice} with that alternative, and the
 * ellipses dropped.
 */
std::string
expanded(const std::string &form, Choice choice)
{
	std::string out;

	for (size_t i = 0; i < form.size(); i++) {
		char open = form[i];
		if (form.compare(i, 3, "...") == 0) {
			i += 2;
			continue;
		}
		if (open != '[' && open != '{') {
			out += open;
			continue;
		}
		char close = open == '[' ? ']' : '}';
		std::vector<std::string> alternatives(1);
		size_t end = i + 1;
		for (int depth = 0; end < form.size(); end++) {
			char c = form[end];
			depth += c == '[' || c == '{';
			if (depth == 0 && c == close)
				break;
			depth -= c == ']' || c == '}';
			if (depth == 0 && c == '|')
				alternatives.emplace_back();
			else
				alternatives.back() += c;
		}
		i = end;
		if (open == '[' && choice == NONE)
			continue;
		out += expanded(choice == LAST ? alternatives.back() :
		    alternatives.front(), choice);
	}
	return out;
}

/*
 * The words of a line, each placeholder in them given a value: file is
 * the item file's.
 */
std::vector<std::string>
filled(const std::string &line, const std::string &file)
{
	static const std::regex placeholder(
	    R"(\b(level|mode|item|parameter|value|filename|file)\b)");
	const std::map<std::string, std::string> values = {
		{ "level", "2" }, { "mode", "share" }, { "item", "delta=5" },
		{ "parameter", "delta" }, { "value", "5" },
		{ "filename", "/var/tulm/tulmDB" }, { "file", file },
	};
	auto fill = [&](const std::string &word) {
		std::string out;
		size_t from = 0;
		for (std::sregex_iterator m(word.begin(), word.end(),
		     placeholder), end; m != end; ++m) {
			size_t at = static_cast<size_t>(m->position());
			out += word.substr(from, at - from) +
			    values.at(m->str());
			from = at + static_cast<size_t>(m->length());
		}
		return out + word.substr(from);
	};
	std::vector<std::string> words;

	for (size_t at = 0, end; at < line.size(); at = end + 1) {
		if ((end = line.find(' ', at)) == std::string::npos)
			end = line.size();
		if (end > at)
			words.push_back(fill(line.substr(at, end - at)));
	}
	return words;
}

/*
 * Every form of the synopsis and of the usage text, with its optional
 * parts left out and taken, and its placeholders filled in, is a command
 * line that tulmadm takes, on a root of its own.
 */
TEST(Manual, EverySynopsisAndUsageFormIsTaken)
{
	std::vector<std::string> forms = synopsis_forms(tulmtest::read_file(
	    PAGE));
	ASSERT_GT(forms.size(), 3u) << "the synopsis read";
	for (const std::string &line : tulmtest::lines(tulmtest::TULMADM_USAGE))
		if (line.rfind("\ttulmadm", 0) == 0)
			forms.push_back(line.substr(1));

	for (const std::string &form : forms)
		for (Choice choice : { NONE, FIRST, LAST }) {
			SimRoot sim;
			sim.write("items", "delta=6\n");
			const std::string line = expanded(form, choice);
			std::vector<std::string> args = filled(line,
			    sim.root + "/items");
			SCOPED_TRACE(form + " as " + line);
			ASSERT_EQ(args.front(), "tulmadm");
			args.erase(args.begin());
			Result r = sim.tulmadm(args);
			EXPECT_EQ(r.err, "");
			EXPECT_EQ(r.status, 0);
		}
}

/* Every option of the OPTIONS section stands in some form of the synopsis. */
TEST(Manual, EveryOptionIsInTheSynopsis)
{
	const std::string page = tulmtest::read_file(PAGE);
	std::string synopsis;
	for (const std::string &form : synopsis_forms(page))
		synopsis += form + "\n";
	const std::vector<std::string> options = manual::tagged_options(page);

	for (const std::string &option : options)
		EXPECT_TRUE(named(synopsis, option)) << option << " in\n"
						     << synopsis;
	EXPECT_GT(options.size(), 10u) << "the section's options found";
}

/*
 * Each example of the page, run as it stands by a shell, one after the
 * other in one root whose etc/ is the machine's /etc, with new.conf the
 * example item file.  jq is the harness's viewer's path filter, systemctl
 * enables the units that the source holds; what each prints is checked.
 */
TEST(Manual, EveryExampleRuns)
{
	const struct {
		const char *first_line;
		const char *out;
		bool whole; /* else how it begins */
	} expected[] = {
		{ "tulmadm show share", "yes\n", true },
		{ "tulmadm set -v delta=4:usagedecay=10:share=y",
		    "Scheduling flags = +SHARE, +LIMITS, -adjgroups", false },
		{ "tulmadm set -V 3 -d", "Scheduling flags = +SHARE, +LIMITS, "
		    "+ADJGROUPS, +LIMSHARE, +FILEOPEN\n", false },
		{ "tulmadm show -j | jq .fields.delta", "4\n", true },
		{ "tulmadm show -s >/etc/tulm.conf", "", true },
		{ "tulmadm set -n -F new.conf && tulmadm set -F new.conf", "",
		    true },
	};
	std::string sbin = tulmtest::command("tulmadm");
	sbin.erase(sbin.rfind('/'));
	const std::string prelude = "set -e\nPATH='" + sbin + "':$PATH\n"
	    "jq() { " + tulmtest::json_view_command("path") + " \"$1\"; }\n"
	    "systemctl() { [ \"$1\" = enable ] && "
	    "[ -f '" TULM_TEST_SOURCE_DIR "/systemd/'\"$2\".in ]; }\n";
	SimRoot sim;
	sim.write("new.conf", tulmtest::read_file(TULM_TEST_SOURCE_DIR
	    "/doc/tulm.conf"));
	const std::vector<std::string> examples = manual::examples(
	    tulmtest::read_file(PAGE));

	ASSERT_EQ(examples.size(), std::size(expected));
	for (size_t i = 0; i < examples.size(); i++) {
		const auto &e = expected[i];
		std::string script = examples[i];
		SCOPED_TRACE(script);
		ASSERT_EQ(script.substr(0, script.find('\n')), e.first_line);
		script = std::regex_replace(script, std::regex("([ >])/etc/"),
		    "$1" + sim.root + "/etc/");
		Result r = sim.run({ "/bin/sh", "-c", "cd \"$0\" && " +
		    prelude + script, sim.root });
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(e.whole ? r.out : r.out.substr(0, strlen(e.out)),
		    e.out);
	}
	EXPECT_NE(sim.read("etc/tulm.conf").find("\nshare=y\n"),
	    std::string::npos);
}

TEST(Manual, EveryJsonKeyIsDocumented)
{
	const std::string text = section(tulmtest::read_file(PAGE),
	    "JSON OUTPUT");
	ASSERT_NE(text, "");

	/* every key present: lost lnode, a database, a flag, -R */
	SimRoot sim("flag flag.a 1 set\n");
	sim.write("kernel/database", "/var/tulm/tulmDB\n");
	Result r = sim.tulmadm({ "show", "-j", "-R" });
	ASSERT_EQ(r.status, 0) << r.err;
	Result keys = tulmtest::json_view("keys", r.out);
	ASSERT_EQ(keys.status, 0) << keys.err;

	int count = 0;
	for (const std::string &path : tulmtest::lines(keys.out)) {
		std::string name;
		for (char c : path + ".") {
			if (c != '.' && c != '[' && c != ']') {
				name += c;
				continue;
			}
			if (!name.empty()) {
				EXPECT_TRUE(named(text, name)) << name << " of "
							       << path;
			}
			name.clear();
		}
		count++;
	}
	EXPECT_GT(count, 60);
}

} // namespace
