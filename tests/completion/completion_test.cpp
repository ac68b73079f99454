/*
 * The completions of tulmadm, tulmd, limsim and scanvals: bash's completion
 * variables are set as for a command line typed up to its end, the
 * function is called, and its replies are compared.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sim.h"

using tulmtest::Result;
using tulmtest::SimRoot;

namespace {

/*
 * The replies for line, typed with the cursor at its end, bash splitting
 * words at blanks and at the word-break characters : and =.  Replies that
 * are file names get the slash that readline adds to a directory.
 */
std::string
complete(const SimRoot &sim, const std::string &command,
    const std::string &line)
{
	const std::string script =
	    "source " TULM_TEST_COMPLETIONS "/" + command + "\n"
	    "COMP_LINE=\"$1\"; COMP_POINT=${#COMP_LINE}\n"
	    "read -ra COMP_WORDS <<<\"${COMP_LINE//[:=]/ & }\"\n"
	    "[[ $COMP_LINE == *[[:space:]] ]] && COMP_WORDS+=('')\n"
	    "COMP_WORDS[0]=$2\n"
	    "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
	    "compopt() { [ \"$1 $2\" = \"-o filenames\" ] && names=1; :; }\n"
	    "_" + command + " \"$2\"\n"
	    "for i in \"${!COMPREPLY[@]}\"; do\n"
	    "\t[ -n \"$names\" ] && [ -d \"${COMPREPLY[i]}\" ] &&\n"
	    "\t    COMPREPLY[i]+=/\n"
	    "done\n"
	    "printf '%s\\n' \"${COMPREPLY[@]}\" | sort\n";
	Result r = sim.run({ TULM_TEST_BASH, "--norc", "-c", script, "bash",
	    line, tulmtest::command(command) });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	return r.out;
}

/* @ in a row stands for the sim root. */
std::string
in_root(const SimRoot &sim, std::string text)
{
	for (size_t at; (at = text.find('@')) != std::string::npos;)
		text.replace(at, 1, sim.root);
	return text;
}

/* The same replies whether the system is installed or not. */
TEST(Completion, TulmadmWordsComeFromItsUsage)
{
	const struct {
		const char *line;
		const char *replies;
	} cases[] = {
		{ "tulmadm ", "set\nshow\n" },
		{ "tulmadm s", "set\nshow\n" },
		{ "tulmadm se", "set\n" },
		{ "tulmadm -", "--help\n--version\n" },
		{ "tulmadm --v", "--version\n" },
		{ "tulmadm --help ", "\n" },
		{ "tulmadm --version -", "\n" },
		{ "tulmadm show -", "-R\n-V\n-d\n-i\n-j\n-s\n-v\n" },
		{ "tulmadm set -", "-F\n-R\n-V\n-d\n-f\n-n\n-v\n" },
		{ "tulmadm set -v -", "-F\n-R\n-V\n-d\n-f\n-n\n-v\n" },
		{ "tulmadm show -V ", "1\n2\n3\n" },
		{ "tulmadm show ", "adjgroups\nfileopen\nlimits\nlimshare\nshare\n" },
		{ "tulmadm show ma", "\n" },
		{ "tulmadm set max", "maxpri\nmaxusage\nmaxuserpri\nmaxushare\n" },
		{ "tulmadm set delta=4:pri", "pridecay\n" },
		{ "tulmadm set share=", "n\ny\n" },
		{ "tulmadm set SHARE=", "n\ny\n" },
		{ "tulmadm set delta=", "\n" },
		{ "tulmadm set -v lim", "limits\nlimshare\n" },
		{ "tulmadm set idle=",
		    "1234\nalice\nbob\nnobody\nroot\ntulmidle\ntulmlost\n" },
		{ "tulmadm set lost=tulm", "tulmidle\ntulmlost\n" },
		{ "tulmadm set delta=4:IDLE=b", "bob\n" },
		{ "tulmadm set -d Lost=a", "alice\n" },
		{ "tulmadm set idles=", "\n" },
		{ "tulmadm show idle=", "\n" },
		{ "tulmadm set -F @/", "@/etc/\n@/kernel/\n@/var/\n" },
		{ "tulmadm set -F @/e", "@/etc/\n" },
		{ "tulmadm set -F @/var/tu", "@/var/tulm.conf\n@/var/tulm/\n" },
		{ "tulmadm set -f @/var/tulm/", "@/var/tulm/tulmDB\n" },
		{ "tulmadm set -F @/nosuch", "\n" },
	};

	for (bool halted : { false, true }) {
		SimRoot sim;
		sim.write("var/tulm.conf", "share=y\n");
		if (halted) {
			ASSERT_EQ(sim.limsim({ "halt" }).status, 0);
		}
		for (const auto &c : cases)
			EXPECT_EQ(complete(sim, "tulmadm", in_root(sim, c.line)),
			    in_root(sim, c.replies))
			    << c.line << (halted ? ", halted" : "");
	}
}

/* A root is no concern of the daemon's usage text: a halted one will do. */
TEST(Completion, TulmdWordsComeFromItsUsage)
{
	const struct {
		const char *line;
		const char *replies;
	} cases[] = {
		{ "tulmd ", "status\n" },
		{ "tulmd st", "status\n" },
		{ "tulmd x", "\n" },
		{ "tulmd -", "--help\n--once\n--uids\n--version\n" },
		{ "tulmd --o", "--once\n" },
		{ "tulmd --once -", "--uids\n" },
		{ "tulmd --once --uids ", "\n" },
		{ "tulmd --uids -", "\n" },
		{ "tulmd --uids 1000-2000 -", "--once\n" },
		{ "tulmd --uids 1000-2000 --once -", "\n" },
		{ "tulmd --once s", "\n" },
		{ "tulmd status -", "-j\n" },
		{ "tulmd status -j -", "\n" },
		{ "tulmd status ", "\n" },
		{ "tulmd --help -", "\n" },
		{ "tulmd --version ", "\n" },
	};
	SimRoot sim;

	ASSERT_EQ(sim.limsim({ "halt" }).status, 0);
	for (const auto &c : cases)
		EXPECT_EQ(complete(sim, "tulmd", c.line), c.replies) << c.line;
}

TEST(Completion, LimsimAndScanvals)
{
	SimRoot sim;

	EXPECT_EQ(complete(sim, "limsim", "limsim "),
	    "boot\nfail\nget\nhalt\nlog\npoke\n");
	EXPECT_EQ(complete(sim, "limsim", "limsim get del"), "delta\n");
	EXPECT_EQ(complete(sim, "limsim", "limsim fail 1"),
	    "116\n124\n130\n135\n145\n");
	EXPECT_EQ(complete(sim, "limsim", "limsim log -"), "--fields\n");
	EXPECT_EQ(complete(sim, "scanvals", "scanvals fmt"),
	    "fmtinterval\nfmttime\n");
	EXPECT_EQ(complete(sim, "scanvals", "scanvals interval "), "\n");
}

} // namespace
