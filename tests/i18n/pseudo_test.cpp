/*
 * The commands under the pseudo-translation that the build makes from the
 * templates: every message is accented and wrapped in ⟦ ⟧ there, so a line
 * of output with letters and no ⟦ is a text that reached the user without
 * the catalogue.  The user types the translated words, some in upper case.
 */
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "sim.h"
#include "width.h"

using tulmtest::Result;
using tulmtest::RunOptions;
using tulmtest::SimRoot;

namespace {

/*
 * Output lines that are right to carry no translated text, and why.  Lines
 * without letters need no entry.
 */
const struct {
	const char *pattern;
	const char *why;
} UNTRANSLATED[] = {
	{ R"(\t(tulmadm))", "the program name line of a usage text" },
	{ R"( +[-+][A-Za-z0-9_.]+(, [-+][A-Za-z0-9_.]+)*,?)",
	    "a flag list going on: fixed identifiers, configuration names" },
	{ R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4})",
	    "a time of the C library's formatter, only placeholders" },
	{ "Cannot set locale, continuing in the default locale",
	    "written before any catalogue can be read" },
	{ R"([a-z]+: /[^ ]+: [A-Z][a-z ]+)",
	    "a path with the C library's reason, only placeholders" },
};

/* Flags beyond four wrap the default system flags list. */
const char LIMCONF[] = "accrue 60\n"
		       "flag flag.nologin 1 clear\n"
		       "flag flag.rlimit 2 set\n"
		       "flag flag.share 3 inherit\n"
		       "flag flag.admin 4 group\n"
		       "flag flag.audit 5 set\n"
		       "flag flag.quota 6 clear\n"
		       "attr cpu.limit 1\n";

/* The pseudo-translation of a text, as the build's filter makes it. */
std::string
pseudo(const std::string &text)
{
	static std::map<std::string, std::string> done;
	auto hit = done.find(text);

	if (hit != done.end())
		return hit->second;
	Result r = tulmtest::run_command({ TULM_TEST_PSEUDO }, {}, text);
	EXPECT_EQ(r.status, 0) << r.err;
	done[text] = r.out;
	return r.out;
}

/* "{show}" and the like become what a user of the pseudo-locale types. */
std::string
typed(const std::string &word)
{
	static const std::regex braced(R"(\{([^}]*)\})");
	std::string out;
	auto last = word.cbegin();

	for (std::sregex_iterator m(word.begin(), word.end(), braced), end;
	     m != end; ++m) {
		out.append(last, (*m)[0].first);
		out += pseudo((*m)[1].str());
		last = (*m)[0].second;
	}
	out.append(last, word.cend());
	return out;
}

/*
 * What a case does to its root before the run; ODD_STATE leaves values
 * that no set item gives and another database open.
 */
enum Prep { NONE, HALT, BAD_LIMCONF, ODD_STATE };

struct Case {
	const char *command;
	std::vector<const char *> args;
	const char *fault = nullptr;	/* "CMD ERRNO" for limsim fail */
	Prep prep = NONE;
	const char *input = "";
};

/* Every path to a text of each domain that a user can reach. */
const Case CASES[] = {
	{ "tulmadm", {} },
	{ "tulmadm", {}, nullptr, HALT },
	{ "tulmadm", { "{show}" }, nullptr, HALT },
	{ "tulmadm", { "{show}", "-V", "3", "-R" } },
	{ "tulmadm", { "{show}", "-V", "2", "-d" } },
	{ "tulmadm", { "{show}", "-i" } },
	{ "tulmadm", { "{show}", "{share}" } },
	{ "tulmadm", { "{show}", "{adjgroups}" } },
	{ "tulmadm", { "{show}", "nosuch" } },
	{ "tulmadm", { "{show}", "{installed}" } },
	{ "tulmadm", { "{show}", "-V", "x" } },
	{ "tulmadm", { "bogus" } },
	{ "tulmadm", { "{set}", "-v", "{DELTA}=5:{SHARE}={Y}:{ADJGROUPS}={n}" } },
	{ "tulmadm", { "{set}", "-V", "3", "-d" } },
	{ "tulmadm", { "{set}", "-d", "-f", "/nonexistent/db" } },
	{ "tulmadm", { "{set}", "-d" }, nullptr, BAD_LIMCONF },
	{ "tulmadm", { "{set}", "-f", "/db", "{delta}=4" } },
	{ "tulmadm", { "{set}", "nosuch=1" } },
	{ "tulmadm", { "{set}", "{share}=maybe" } },
	{ "tulmadm", { "{set}", "{installed}" } },
	{ "tulmadm", { "{set}", "{setuid}" } },
	{ "tulmadm", { "{set}", "{maxusers}=5" } },
	{ "tulmadm", { "{set}", "{delta}=-1" } },
	{ "tulmadm", { "{set}", "{delta}=99999" } },
	{ "tulmadm", { "{set}", "{delta}=x" } },
	{ "tulmadm", { "{set}", "{maxpri}=x" } },
	{ "tulmadm", { "{set}", "{usagedecay}=bad" } },
	{ "tulmadm", { "{set}", "{usagedecay}=1.2.3" } },
	{ "tulmadm", { "{set}", "{pridecay}=10" } },
	{ "tulmadm", { "{set}", "{pridecay}=10:5" } },
	{ "tulmadm", { "{set}", "{pridecay}=0:5" } },
	{ "tulmadm", { "{set}", "{pridecay}=10:0" } },
	{ "tulmadm", { "{set}", "{pridecay}=0.1:100" } },
	{ "tulmadm", { "{set}", "{lost}=root" } },
	{ "tulmadm", { "{set}", "{lost}=nosuch" } },
	{ "tulmadm", { "{set}", "{idle}=nosuch" } },
	{ "tulmadm", { "{set}", "{delta}=5" }, "124 EIO" },
	{ "tulmadm", { "{set}", "{idle}=bob" }, "130 EPERM" },
	{ "tulmadm", { "{set}", "{lost}=bob" }, "135 EPERM" },
	{ "tulmadm", { "{show}", "-s" } },
	{ "tulmadm", { "{show}", "-s" }, nullptr, ODD_STATE },
	{ "tulmadm", { "{show}", "-s", "-d" } },
	{ "tulmadm", { "{show}", "-s", "-i" } },
	{ "tulmadm", { "{set}", "-F", "-" }, nullptr, NONE, "{delta}=5\nx\n" },
	{ "tulmadm", { "{set}", "-F", "-" }, nullptr, NONE, "{delta}=5\rx\n" },
	{ "tulmadm", { "{set}", "-F", "/nonexistent" } },
	{ "tulmadm", { "{set}", "-n", "{delta}=5" }, "124 EIO" },
	{ "tulmadm", { "{show}" }, "145 EIO" },
	{ "tulmadm", { "{show}" }, "load EACCES" },
	{ "scanvals", {} },
	{ "scanvals", { "bogus" } },
	{ "scanvals", { "interval" } },
	{ "scanvals", { "interval", "1{h}30{m}" } },
	{ "scanvals", { "interval", "1h" } },
	{ "scanvals", { "num", "0x100002", "5K" } },
	{ "scanvals", { "num", "0x100002", "x" } },
	{ "scanvals", { "num", "0x10000a", "x" } },
	{ "scanvals", { "num", "0x100002", "99999999999" } },
	{ "scanvals", { "num", "0x10002", "99999" } },
	{ "scanvals", { "num", "0x1000002", "1e30" } },
	{ "scanvals", { "num", "x", "1" } },
	{ "scanvals", { "date", "1989/01/02 14:30" } },
	{ "scanvals", { "date", "bad" } },
	{ "scanvals", { "flag", "{S}" } },
	{ "scanvals", { "flag", "{CLEAR}" } },
	{ "scanvals", { "flag", "bad" } },
	{ "scanvals", { "flagname", "3" } },
	{ "scanvals", { "flagname", "7" } },
	{ "scanvals", { "flagname", "x" } },
	{ "scanvals", { "fmtinterval", "93784" } },
	{ "scanvals", { "fmtinterval", "93784", "3" } },
	{ "scanvals", { "fmtinterval", "x" } },
	{ "scanvals", { "fmtinterval", "1", "-1" } },
	{ "scanvals", { "fmttime", "0" } },
	{ "scanvals", { "lines" }, nullptr, NONE, "123\n\n45" },
	{ "scanvals", { "interval", "1" }, nullptr, BAD_LIMCONF },
	{ "limsim", {} },
	{ "limsim", { "boot" } },
	{ "limsim", { "get", "nosuch" } },
	{ "limsim", { "get", "delta" }, nullptr, HALT },
	{ "limsim", { "poke", "delta" } },
	{ "limsim", { "poke", "delta=99999999" } },
	{ "limsim", { "fail", "999", "EIO" } },
	{ "limsim", { "fail", "124", "ENOSUCH" } },
};

void
prepare(const SimRoot &sim, const Case &c)
{
	if (c.fault != nullptr) {
		std::string f = c.fault;
		size_t blank = f.find(' ');
		sim.fail(f.substr(0, blank), f.substr(blank + 1));
	}
	if (c.prep == HALT) {
		EXPECT_EQ(sim.limsim({ "halt" }).status, 0);
	}
	if (c.prep == BAD_LIMCONF)
		sim.write("etc/limconf", "accrue 0\nflag x\n");
	if (c.prep == ODD_STATE) {
		sim.write("var/tulm/other", "");
		EXPECT_EQ(sim.tulmadm({ "set", "-f", "var/tulm/other",
		    "fileopen=y" }).status, 0);
		sim.poke({ "maxpri=-5" });
	}
}

RunOptions
pseudo_locale(const char *input = "")
{
	RunOptions opt;
	opt.env = { "LC_ALL=C.UTF-8", "LANGUAGE=pseudo" };
	opt.input = input;
	return opt;
}

/* The lines of text that carry letters but no translated text. */
std::vector<std::string>
untranslated(const std::string &text)
{
	std::vector<std::string> bad;

	for (const std::string &line : tulmtest::lines(text)) {
		bool letters = std::regex_search(line, std::regex("[A-Za-z]"));
		bool listed = false;

		for (const auto &u : UNTRANSLATED)
			listed |= std::regex_match(line, std::regex(u.pattern));
		if (letters && !listed && line.find("⟦") == std::string::npos)
			bad.push_back(line);
	}
	return bad;
}

TEST(Pseudo, EveryTextComesFromTheCatalogue)
{
	for (const Case &c : CASES) {
		SimRoot sim(LIMCONF);
		std::vector<std::string> argv = { c.command };
		std::string shown = c.command;

		for (const char *a : c.args) {
			argv.push_back(typed(a));
			shown += " " + argv.back();
		}
		prepare(sim, c);
		Result r = sim.run(argv, pseudo_locale(typed(c.input).c_str()));
		SCOPED_TRACE(shown);
		EXPECT_FALSE(r.signaled);
		EXPECT_NE(r.out + r.err, "") << "nothing to check";
		std::string bad;
		for (const std::string &line : untranslated(r.out + r.err))
			bad += "\n" + line;
		EXPECT_TRUE(bad.empty()) << "untranslated lines:" << bad;
	}
}

/* The typed words were taken, in upper case as well as in lower case. */
TEST(Pseudo, TranslatedIdentifiersMatchInAnyCase)
{
	SimRoot sim(LIMCONF);
	Result r = sim.tulmadm({ typed("{set}"),
	    typed("{DELTA}=7:{AdjGroups}={Y}:{MAXPRI}=50") }, pseudo_locale());

	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(sim.get("delta"), "7");
	EXPECT_EQ(sim.get("maxpri"), "50");
	EXPECT_EQ(std::stoul(sim.get("flags"), nullptr, 0) & 0x04, 0x04u);

	/* the untranslated names are no longer what the user types */
	r = sim.tulmadm({ typed("{set}"), "delta=5" }, pseudo_locale());
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(sim.get("delta"), "7");
	r = sim.tulmadm({ "set", typed("{delta}=5") }, pseudo_locale());
	EXPECT_EQ(r.status, 1) << "the sub-command is compared exactly";

	r = sim.scanvals({ "interval", typed("1{H}30{M}") }, pseudo_locale());
	EXPECT_EQ(r.out, "5400\n") << r.err;
	r = sim.scanvals({ "flag", typed("{GROUP}") }, pseudo_locale());
	EXPECT_EQ(r.out, "3\n") << r.err;
}

/* Items written in a language are read back in it, numbers as in C. */
TEST(Pseudo, SavedItemsReadBackInTheirLanguage)
{
	SimRoot sim(LIMCONF), fresh(LIMCONF);
	ASSERT_EQ(sim.tulmadm({ "set", "delta=9:usagedecay=3:adjgroups=y:"
	    "pridecay=20:200:maxpri=2.5" }).status, 0);
	Result saved = sim.tulmadm({ typed("{show}"), "-s" }, pseudo_locale());

	ASSERT_EQ(saved.status, 0) << saved.err;
	EXPECT_NE(saved.out.find(typed("{maxpri}") + "=2.5\n"),
	    std::string::npos) << saved.out;
	Result r = fresh.tulmadm({ typed("{set}"), "-F", "-" },
	    pseudo_locale(saved.out.c_str()));
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(fresh.limits(), sim.limits());
}

/* Accented labels take more bytes than columns; the columns still line up. */
TEST(Pseudo, ReportColumnsLineUpByDisplayWidth)
{
	SimRoot sim(LIMCONF);
	sim.poke({ "swtch_count=12", "bio_count=345678", "tick_count=9" });
	Result en = sim.tulmadm({ "show", "-V", "3", "-R" });
	Result tr = sim.tulmadm({ typed("{show}"), "-V", "3", "-R" },
	    pseudo_locale());

	ASSERT_EQ(tr.status, 0) << tr.err;
	EXPECT_GE(i18ntest::expect_lined_up(en.out, tr.out), 6) << en.out;
	EXPECT_NE(en.out.size(), tr.out.size());
}

} // namespace
