/*
 * The limits database reader: tables of sound and refused files with the
 * lines and the messages they give, the lookup by uid, and user names
 * under the harness's own password file.
 */
#include <climits>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "cgtest.h"
#include "liblim.h"
#include "lnodedb.h"
#include "sim.h"

namespace {

/* The lines as "UID SHARES GROUP LINE", one a line. */
std::string
describe(const LnodeDb &db)
{
	std::string s;

	for (const LnodeLine &l : db.lines)
		s += std::to_string(l.uid) + " " + std::to_string(l.shares) +
		    " " + std::to_string(l.group) + " " +
		    std::to_string(l.line) + "\n";
	return s;
}

struct Parsed {
	int rc;
	std::string lines, err;
};

/* Parses text as the file "db" over a table that held "5 5". */
Parsed
parse(const std::string &text)
{
	LnodeDb db;
	Parsed p;

	QuonSetMyname("tulmd");
	EXPECT_EQ(lnodeParse("old", "5 5\n", &db), 0);
	cgtest::capture();
	p.rc = lnodeParse("db", text, &db);
	p.err = cgtest::captured();
	p.lines = describe(db);
	return p;
}

TEST(LnodeDb, SoundFiles)
{
	const struct {
		std::string text;
		const char *lines;
	} cases[] = {
		{ "", "" },
		{ "# comments, blank lines\n\n \t \n#1000 5\n", "" },
		{ "1000 5\n1001 3 1000\n", "1000 5 -1 1\n1001 3 0 2\n" },
		{ "1001 3 1000\n1000 5\n", "1001 3 1 1\n1000 5 -1 2\n" },
		{ "1000 5\r\n1001 3 1000\r\n", "1000 5 -1 1\n1001 3 0 2\n" },
		{ "1000 5\r", "1000 5 -1 1\n" },
		{ "\t1000\t5 # a comment\n", "1000 5 -1 1\n" },
		{ "1000 5 #\n\n1001 1#\n", "1000 5 -1 1\n1001 1 -1 3\n" },
		{ "0 4294967295\n4294967294 1", "0 4294967295 -1 1\n"
		    "4294967294 1 -1 2\n" },
		{ "1000 007\n", "1000 7 -1 1\n" },
		{ "1 1\n2 1 1\n3 1 2\n4 1 3\n", "1 1 -1 1\n2 1 0 2\n3 1 1 3\n"
		    "4 1 2 4\n" },
	};

	for (const auto &c : cases) {
		Parsed p = parse(c.text);

		EXPECT_EQ(p.rc, 0) << c.text;
		EXPECT_EQ(p.err, "") << c.text;
		EXPECT_EQ(p.lines, c.lines) << c.text;
	}
}

TEST(LnodeDb, RefusedFiles)
{
	const struct {
		std::string text;
		const char *err;
	} cases[] = {
		{ "1000\n", "db:1: wrong number of fields, not NAME SHARES "
		    "[GROUP]\n" },
		{ "1000 1 1001 1002\n",
		    "db:1: wrong number of fields, not NAME SHARES [GROUP]\n" },
		{ "1000\r5\n", "db:1: wrong number of fields, not NAME SHARES "
		    "[GROUP]\n" },
		{ "1000 0\n", "db:1: shares must be a whole number from 1 to "
		    "4294967295: 0\n" },
		{ "1000 4294967296\n", "db:1: shares must be a whole number "
		    "from 1 to 4294967295: 4294967296\n" },
		{ "1000 +5\n", "db:1: shares must be a whole number from 1 to "
		    "4294967295: +5\n" },
		{ "1000 5x\n", "db:1: shares must be a whole number from 1 to "
		    "4294967295: 5x\n" },
		{ std::string("1000 5\n1001\0 5\n", 15),
		    "db:2: holds a NUL byte\n" },
		{ "no-such-user 5\n", "db:1: unknown user 'no-such-user'\n" },
		{ "1000 5 no-such-user\n",
		    "db:1: unknown user 'no-such-user'\n" },
		{ "4294967295 5\n", "db:1: unknown user '4294967295'\n" },
		{ "1000 5\n# again\n1000 6\n",
		    "db:3: user '1000' is on line 1 already\n" },
		{ "1000 5 1001\n", "db:1: group '1001' names no line\n" },
		{ "1000 1 1000\n",
		    "db:1: groups form a cycle: 1000 -> 1000\n" },
		{ "1000 1 1001\n1001 1 1002\n1002 1 1000\n",
		    "db:1: groups form a cycle: 1000 -> 1001 -> 1002 -> "
		    "1000\n" },
		{ "2000 1 1001\n1001 1 1000\n1000 1 1001\n",
		    "db:2: groups form a cycle: 1001 -> 1000 -> 1001\n" },
		/* entered from a tail at line 2, told from its first line */
		{ "9 1 2\n1 1 2\n2 1 1\n",
		    "db:2: groups form a cycle: 1 -> 2 -> 1\n" },
		{ "1 1 2\n2 1 1\n3 1\n4 1 4\n",
		    "db:1: groups form a cycle: 1 -> 2 -> 1\n"
		    "db:4: groups form a cycle: 4 -> 4\n" },
		/* every bad line is told; the groups wait for sound lines */
		{ "1000\n1001 0\n1002 1 1003\n",
		    "db:1: wrong number of fields, not NAME SHARES [GROUP]\n"
		    "db:2: shares must be a whole number from 1 to 4294967295: "
		    "0\n" },
	};

	for (const auto &c : cases) {
		Parsed p = parse(c.text);
		std::string want;

		for (const std::string &line : tulmtest::lines(c.err))
			want += "tulmd: " + line + "\n";
		EXPECT_EQ(p.rc, -1) << c.text;
		EXPECT_EQ(p.err, want) << c.text;
		/* the database in force stays */
		EXPECT_EQ(p.lines, "5 5 -1 1\n") << c.text;
	}
}

TEST(LnodeDb, Find)
{
	LnodeDb db;

	EXPECT_EQ(lnodeFind(&db, 1000), -1);
	ASSERT_EQ(lnodeParse("db", "7 1\n3 1\n5 1 3\n", &db), 0);
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(lnodeFind(&db, db.lines[static_cast<size_t>(i)].uid),
		    i);
	for (uint32_t miss : { 0u, 4u, 8u, UINT32_MAX })
		EXPECT_EQ(lnodeFind(&db, miss), -1) << miss;
}

/*
 * Names through the harness's password file (bob 1000, alice 1001, a user
 * named 1234 with uid 2000): this test runs itself again under
 * nss_wrapper, and there does its checks.
 */
TEST(LnodeDb, Names)
{
	if (getenv("NSS_WRAPPER_PASSWD") == nullptr) {
		tulmtest::SimRoot sim(nullptr, tulmtest::DEFAULT_PASSWD, false);
		char self[PATH_MAX];
		ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);

		ASSERT_GT(n, 0);
		self[n] = '\0';
		tulmtest::Result r = sim.run({ self,
		    "--gtest_filter=LnodeDb.Names" });
		EXPECT_EQ(r.status, 0) << r.out << r.err;
		EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos)
		    << r.out;
		return;
	}
	const struct {
		const char *text;
		int rc;
		const char *out; /* the lines, or the messages */
	} cases[] = {
		{ "bob 5\nalice 3 bob\n", 0, "1000 5 -1 1\n1001 3 0 2\n" },
		{ "1234 5\n", 0, "2000 5 -1 1\n" },
		{ "2000 1\n1234 1\n", -1,
		    "tulmd: db:2: user '1234' is on line 1 already\n" },
		{ "1000 1\nbob 1\n", -1,
		    "tulmd: db:2: user 'bob' is on line 1 already\n" },
		{ "carol 1\n", -1, "tulmd: db:1: unknown user 'carol'\n" },
		{ "bob 1 alice\nalice 1 bob\n", -1,
		    "tulmd: db:1: groups form a cycle: bob -> alice -> bob\n" },
	};

	for (const auto &c : cases) {
		Parsed p = parse(c.text);

		EXPECT_EQ(p.rc, c.rc) << c.text;
		EXPECT_EQ(c.rc == 0 ? p.lines : p.err, c.out) << c.text;
	}
}

} // namespace
