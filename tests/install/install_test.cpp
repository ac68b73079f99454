/*
 * The install rules, run as make install runs them, into a temporary DESTDIR
 * and PREFIX: every piece lands where it belongs, the installed commands
 * run from there, catalogues and all, and systemd takes the units.  The
 * tests install what is built already; they never build while other tests
 * run.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "cgtree.h"
#include "sim.h"

using tulmtest::Result;
using tulmtest::SimRoot;

namespace {

/* Where one install goes. */
struct Staging {
	tulmtest::TempDir tree{ "tulm-install" };
	const std::string &dir = tree.path;
};

/* make install with that DESTDIR ("" for none) and PREFIX. */
Result
install(const SimRoot &sim, const std::string &destdir,
    const std::string &prefix)
{
	tulmtest::RunOptions opt;
	opt.env = { "DESTDIR=" + destdir };
	return sim.run({ TULM_TEST_CMAKE, "--install", TULM_TEST_BUILD_DIR,
	    "--prefix", prefix }, opt);
}

/* The installed unit, top being DESTDIR and PREFIX joined. */
std::string
unit_path(const std::string &destdir, const std::string &top,
    const std::string &unit)
{
	const std::string dir = TULM_TEST_UNITDIR;

	return (dir[0] == '/' ? destdir : top + "/") + dir + "/" + unit;
}

/* What follows key on the first line of text that begins with it. */
std::string
value_of(const std::string &text, const std::string &key)
{
	for (const std::string &line : tulmtest::lines(text))
		if (line.rfind(key, 0) == 0)
			return line.substr(key.size());
	return "";
}

TEST(Install, EveryPieceLandsAndRuns)
{
	Staging stage;
	SimRoot sim;
	const std::string prefix = "/opt/tulm";
	const std::string top = stage.dir + prefix;

	Result r = install(sim, stage.dir, prefix);
	ASSERT_EQ(r.status, 0) << r.out << r.err;

	for (const char *file : { "sbin/tulmadm", "sbin/tulmd", "sbin/limsim",
		 "bin/scanvals",
		 "lib/liblim.a", "lib/liblim.so", "lib/libtulmscanvals.a",
		 "lib/libtulmscanvals.so", "lib/pkgconfig/tulmscanvals.pc",
		 "include/tulm/scanvals.h", "include/tulm/liblim.h",
		 "include/tulm/kernel_limits.h", "share/man/man8/tulmadm.8",
		 "share/man/man8/tulmd.8", "share/man/man8/limsim.8",
		 "share/man/man1/scanvals.1",
		 "share/man/man7/scanvals.7",
		 "share/bash-completion/completions/tulmadm",
		 "share/bash-completion/completions/tulmd",
		 "share/bash-completion/completions/limsim",
		 "share/bash-completion/completions/scanvals",
		 "share/locale/de/LC_MESSAGES/TULM_tulmadm.mo",
		 "share/locale/de/LC_MESSAGES/TULM_scanvals.mo",
		 "share/locale/de/LC_MESSAGES/TULM_liblim.mo",
		 "share/locale/de/LC_MESSAGES/TULM_tulmd.mo",
		 "share/doc/tulm/tulm.conf.example" }) {
		struct stat st;
		EXPECT_EQ(stat((top + "/" + file).c_str(), &st), 0) << file;
	}
	/* the units run the commands where the prefix puts them, not
	 * DESTDIR, on the root of the installed system */
	const struct {
		const char *unit;
		const char *command;
	} units[] = {
		{ "tulmd.service",	  "/sbin/tulmd" },
		{ "tulm-restore.service",
		    "/sbin/tulmadm set -F /etc/tulm.conf" },
	};
	for (const auto &u : units) {
		r = sim.run({ "/bin/cat", unit_path(stage.dir, top, u.unit) });
		EXPECT_EQ(r.status, 0) << u.unit << ": " << r.err;
		EXPECT_EQ(value_of(r.out, "ExecStart="), prefix + u.command)
		    << u.unit;
		EXPECT_EQ(value_of(r.out, "Environment="),
		    "TULM_SIMROOT=" TULM_TEST_ROOT) << u.unit;
	}
	struct stat st;
	EXPECT_NE(stat((top + "/share/locale/pseudo").c_str(), &st), 0)
	    << "the pseudo-translation is for tests only";

	/* the installed commands, with the installed catalogues */
	r = sim.run({ top + "/sbin/limsim", "boot", "--force" });
	ASSERT_EQ(r.status, 0) << r.err;
	r = sim.run({ top + "/sbin/tulmadm", "show" });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out.substr(0, 19), "Scheduling flags = ");
	tulmtest::RunOptions german;
	german.env = { "LC_ALL=C.UTF-8", "LANGUAGE=de" };
	r = sim.run({ top + "/sbin/tulmadm", "show", "nosuch" }, german);
	EXPECT_EQ(r.err.substr(0, 9), "tulmadm: ");
	EXPECT_EQ(r.err.find("unknown system flag"), std::string::npos)
	    << r.err;
	r = sim.run({ top + "/bin/scanvals", "interval", "1w2d" });
	EXPECT_EQ(r.out, "777600\n") << r.err;
	/* the daemon makes a run on a fake tree, and reports it */
	tulmtest::CgFake fake(tulmtest::CgKind::V2, true);
	tulmtest::RunOptions tree;
	tree.env = { "TULM_CGROUP_ROOT=" + fake.root };
	fake.add_user(1000);
	r = sim.run({ top + "/sbin/tulmd", "--once" }, tree);
	EXPECT_EQ(r.status, 0) << r.err;
	r = sim.run({ top + "/sbin/tulmd", "status" });
	EXPECT_EQ(r.out.rfind("NAME ", 0), 0u) << r.err;
	EXPECT_NE(r.out.find("\nbob "), std::string::npos) << r.out;
}

/*
 * The shipped units as systemd reads them, installed where their
 * ExecStart commands and the manual pages they name exist (no DESTDIR): a
 * directive systemd does not know, a value it cannot parse or a missing
 * command is a message.
 */
TEST(Install, TheUnitsVerify)
{
	if (*TULM_TEST_SYSTEMD_ANALYZE == '\0')
		GTEST_SKIP() << "systemd-analyze is not installed";
	/* without DESTDIR, an absolute directory is the system's own */
	if (*TULM_TEST_UNITDIR == '/')
		GTEST_SKIP() << "the unit directory is not below the prefix";
	Staging stage;
	SimRoot sim;
	const std::string prefix = stage.dir + "/usr";

	Result r = install(sim, "", prefix);
	ASSERT_EQ(r.status, 0) << r.err;
	r = tulmtest::run_command({ TULM_TEST_SYSTEMD_ANALYZE, "verify",
	    unit_path("", prefix, "tulmd.service"),
	    unit_path("", prefix, "tulm-restore.service") },
	    { "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C",
		"MANPATH=" + prefix + "/share/man" });
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out + r.err, "");
}

/* A program of its own built against the installed library. */
TEST(Install, PkgConfigBuildsAConsumer)
{
	Staging stage;
	SimRoot sim;
	const std::string top = stage.dir + "/usr";

	Result r = install(sim, stage.dir, "/usr");
	ASSERT_EQ(r.status, 0) << r.err;
	sim.write("consumer.cpp",
	    "#include <cstdio>\n"
	    "#include <tulm/liblim.h>\n"
	    "#include <tulm/scanvals.h>\n"
	    /* outside the tree there are no globals to link: it has its own */
	    "KernelLimits Ls;\n"
	    "const char *Myname;\n"
	    "unsigned char *_Lheader;\n"
	    "char *_Lstring;\n"
	    "uint32_t limAccrueQuant = 1;\n"
	    "int main() {\n"
	    "\tint s;\n"
	    "\tif (scanvals::scaninterval(\"1h30m\", &s) != 0) return 1;\n"
	    "\tprintf(\"%d %s\\n\", s, scanvals::intervaltos(s, 0));\n"
	    "}\n");
	std::string pc = "PKG_CONFIG_PATH=" + top + "/lib/pkgconfig";
	std::string cmd = "c++ -std=c++20 " TULM_TEST_CONSUMER_FLAGS
	    " -o consumer consumer.cpp "
	    "$(pkg-config --define-variable=prefix=" + top +
	    " --cflags --libs tulmscanvals) -Wl,-rpath," + top + "/lib";
	tulmtest::RunOptions opt;
	opt.env = { pc };
	r = sim.run({ "/bin/sh", "-c", "cd " + sim.root + " && " + cmd }, opt);
	ASSERT_EQ(r.status, 0) << r.err;
	r = sim.run({ sim.root + "/consumer" });
	EXPECT_EQ(r.out, "5400 1h30m\n") << r.err;
}

/* Runs a shell command line in the root's directory. */
Result
shell(const SimRoot &sim, const std::string &line)
{
	return sim.run({ "/bin/sh", "-c", "cd " + sim.root + " && " + line });
}

/* The words of a text, one a line, in order. */
std::vector<std::string>
words(const std::string &text)
{
	std::vector<std::string> w;
	std::string word;

	for (char c : text + "\n")
		if (c == ' ' || c == '\t' || c == '\n') {
			if (!word.empty())
				w.push_back(word);
			word.clear();
		} else
			word += c;
	return w;
}

/*
 * The installed headers serve programs that see nothing but the installed
 * tree: a C11 program for the library, a C++ one for the scanning module,
 * each built with every warning an error and only the installed include
 * directory and libraries.  They define the library's globals themselves,
 * as every program must.
 */
TEST(Install, ConsumersBuildFromTheInstalledTreeAlone)
{
	Staging stage;
	SimRoot sim;
	const std::string top = stage.dir + "/usr";
	const std::string flags = " " TULM_TEST_CONSUMER_FLAGS
	    " -Werror -Wall -Wextra -pedantic -I" + top + "/include ";
	const std::string libs = " -L" + top + "/lib -Wl,-rpath," + top +
	    "/lib";

	Result r = install(sim, stage.dir, "/usr");
	ASSERT_EQ(r.status, 0) << r.err;
	r = shell(sim, "ls " + top + "/include/tulm");
	EXPECT_EQ(r.out, "kernel_limits.h\nliblim.h\nscanvals.h\n")
	    << "only the public headers";

	sim.write("consumer.c",
	    "#include <tulm/liblim.h>\n"
	    "#include <stdio.h>\n"
	    "KernelLimits Ls;\n"
	    "const char *Myname = \"consumer\";\n"
	    "unsigned char *_Lheader;\n"
	    "char *_Lstring;\n"
	    "uint32_t limAccrueQuant = 1;\n"
	    "int main(void)\n"
	    "{\n"
	    "\tconst LimIntRule rule = { 10, LIM_INT_SIGN, -5, 5 };\n"
	    "\tunsigned long long bits = 0;\n"
	    "\tLimCursor cursor;\n"
	    "\tint entries = 0;\n"
	    "\tif (isQuon() == 0 || limReadConfig(0) != 0)\n"
	    "\t\treturn 1;\n"
	    "\tfor (limRewind(&cursor, 0); limNext(&cursor) != NULL;)\n"
	    "\t\tentries++;\n"
	    "\tif (limScanInteger(\"-3\", &rule, &bits) != 0)\n"
	    "\t\treturn 1;\n"
	    "\tprintf(\"%u %d %u %d %s %lld\\n\", (unsigned)Ls.delta,\n"
	    "\t    (int)Ls.hz, (unsigned)limAccrueQuant, entries,\n"
	    "\t    limFields[1].name, (long long)bits);\n"
	    "\treturn limits(LIM_CMD_IDLE, 7, NULL) == 0 ? 0 : 1;\n"
	    "}\n");
	r = shell(sim, "cc -std=c11" + flags + "-o consumer-c consumer.c" +
	    libs + " -llim");
	ASSERT_EQ(r.status, 0) << r.err;
	r = sim.run({ sim.root + "/consumer-c" });
	EXPECT_EQ(r.out, "4 100 60 6 delta -3\n") << r.err;
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(sim.journal(), "130 7\n");

	sim.write("consumer.cpp",
	    "#include <tulm/liblim.h>\n"
	    "#include <tulm/scanvals.h>\n"
	    "#include <cstdio>\n"
	    "KernelLimits Ls;\n"
	    "const char *Myname = \"consumer\";\n"
	    "unsigned char *_Lheader;\n"
	    "char *_Lstring;\n"
	    "uint32_t limAccrueQuant = 1;\n"
	    "int main()\n"
	    "{\n"
	    "\tscanvals::ScanValue v{};\n"
	    "\tint s = 0, flag = 0;\n"
	    "\tv.type = 0x1000004;\n"
	    "\tif (scanvals::scaninterval(\"1h30m\", &s) != 0 ||\n"
	    "\t    scanvals::scannum(\"1M\", &v) != 0 ||\n"
	    "\t    scanvals::scanflag(\"group\", &flag) != 0)\n"
	    "\t\treturn 1;\n"
	    "\tstd::printf(\"%s %llu %s %s\\n\", scanvals::intervaltos(s, 0),\n"
	    "\t    static_cast<unsigned long long>(v.value.huge_val),\n"
	    "\t    scanvals::flagtos(flag),\n"
	    "\t    scanvals::time_token(\"day\")->trans_abbrev);\n"
	    "}\n");
	r = shell(sim, "c++ -std=c++20" + flags +
	    "-o consumer-cpp consumer.cpp" + libs + " -ltulmscanvals -llim");
	ASSERT_EQ(r.status, 0) << r.err;
	r = sim.run({ sim.root + "/consumer-cpp" });
	EXPECT_EQ(r.out, "1h30m 1024 group d\n") << r.err;
	EXPECT_EQ(r.status, 0);
}

/*
 * What the installed shared libraries leave to the program that loads
 * them: the C and C++ runtime (symbols of a versioned runtime library, and
 * the toolchain's weak hooks), liblim for the scanning module, and the
 * five globals of the interface; nothing of the project's commands.
 */
TEST(Install, SharedLibrariesNeedOnlyTheRuntimeAndTheGlobals)
{
	Staging stage;
	SimRoot sim;
	const std::string lib = stage.dir + "/usr/lib/";
	const std::vector<std::string> runtimes = { "GLIBC_", "GLIBCXX_",
		"CXXABI_", "GCC_" };
	const std::vector<std::string> globals = { "Ls", "Myname", "_Lheader",
		"_Lstring", "limAccrueQuant" };
	/* a sanitized build's libraries call their sanitizers' runtime */
	const std::vector<std::string> sanitizers = { "__asan_", "__ubsan_",
		"__sanitizer_", "__lsan_" };
	const bool sanitized = *TULM_TEST_CONSUMER_FLAGS != '\0';
	const struct {
		const char *file;
		bool links_liblim;
	} libraries[] = {
		{ "liblim.so", false },
		{ "libtulmscanvals.so", true },
	};

	Result r = install(sim, stage.dir, "/usr");
	ASSERT_EQ(r.status, 0) << r.err;
	r = sim.run({ "/bin/sh", "-c", "nm -D --defined-only " + lib +
	    "liblim.so | awk '{ print $3 }'" });
	ASSERT_EQ(r.status, 0) << r.err;
	const std::vector<std::string> liblim = words(r.out);
	ASSERT_NE(std::find(liblim.begin(), liblim.end(), "limits"),
	    liblim.end());

	auto begins = [](const std::string &s,
	    const std::vector<std::string> &prefixes) {
		return std::any_of(prefixes.begin(), prefixes.end(),
		    [&](const std::string &p) { return s.rfind(p, 0) == 0; });
	};
	auto among = [](const std::string &s,
	    const std::vector<std::string> &v) {
		return std::find(v.begin(), v.end(), s) != v.end();
	};
	for (const auto &l : libraries) {
		r = sim.run({ "/bin/sh", "-c", "nm -D --undefined-only " + lib +
		    l.file + " | awk '{ print $1, $2 }'" });
		ASSERT_EQ(r.status, 0) << r.err;
		for (const std::string &line : tulmtest::lines(r.out)) {
			const std::string type = line.substr(0, line.find(' '));
			const std::string symbol = line.substr(line.find(' ') + 1);
			const std::size_t at = symbol.find('@');
			const std::string version = at == std::string::npos ? "" :
			    symbol.substr(at + 1);
			const bool allowed = begins(version, runtimes) ||
			    (version.empty() && type == "w") ||
			    among(symbol, globals) ||
			    (l.links_liblim && among(symbol, liblim)) ||
			    (sanitized && begins(symbol, sanitizers));
			EXPECT_TRUE(allowed) << l.file << " needs " << symbol;
		}
	}
}

} // namespace
