/*
 * show -j read back by a JSON parser: the report built from the object
 * alone is the report of the same state, the fields read back to the bits
 * limsim stores, extreme values and foreign bytes stay valid JSON, and a
 * terminal gets the same object indented.
 */
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "expect.h"
#include "sim.h"

using disptest::Kernel;
using tulmtest::json_view;
using tulmtest::Result;
using tulmtest::RunOptions;
using tulmtest::SimRoot;

namespace {

/* Named users, charges, one high value, a database open, nine flags. */
const Kernel USERS = {
	.flags = 0x20 | 0x02 | 0x04 | 0x10 | 0x80 | 0x100,
	.delta = 10, .maxusers = 12, .active_users = 12, .active_groups = 5,
	.usage_decay = pow(0.5, 10 / 7200.0),
	.usage_decay_tick = pow(0.5, 1 / 720000.0),
	.cost = { 3, 7, 11, 13, 17 },
	.count = { 9, 80, 700, 6000, 50000 },
	.pri_decay_bias = 1000, .pri_decay_max = pow(0.5, 0.02),
	.high_usage = 0, .high_sharepri = 4.5e-3,
	.cache_hits_valid = 7, .cache_misses = 123456789012345,
	.lnodes_replaced = 1,
	.default_sys_flags = 0xE4B1,
	.idle_uid = 1000, .lost_uid = 1001,
};

/*
 * Not numbers, infinities, minus zero, the largest counters and costs,
 * uids without users, B + 39 past 2^63, a half-life of minus infinity.
 */
const Kernel ODDITIES = {
	.flags = 0x20 | 0x02 | 0x04,
	.delta = 65535, .maxusers = 65535, .active_users = 65535,
	.lnode_count = -32768, .hz = -1,
	.usage_decay = 1, .usage_decay_tick = NAN,
	.cost = { UINT32_MAX, 1, 0, 1, UINT32_MAX },
	.count = { UINT64_MAX, 1, 1, 0, UINT64_MAX },
	.pri_decay_bias = (uint64_t{ 1 } << 63) - 10, .pri_decay_max = NAN,
	.mingshare = -0.0, .maxushare = -INFINITY, .asyncnice = 5e-324,
	.maxusage = 1.7976931348623157e308, .maxuserpri = INFINITY,
	.maxpri = -1e-300, .high_usage = NAN,
	.cache_hits_valid = UINT64_MAX, .cache_misses = 1,
	.default_sys_flags = 0xFFFFFFFF,
	.idle_uid = 4242, .lost_uid = UINT32_MAX,
};

/*
 * uid 0 as both owners (none lost), one second under an hour, B + 20 and
 * B + 39 wrapped past 2^64, and a total that must be summed bio first: from
 * swtch, it drops the hundreds and swtch rounds to 100%.
 */
const Kernel EDGES = {
	.flags = 0x20,
	.usage_decay = pow(0.5, 4 / 3599.0),
	.cost = { 1, 1, 1, 1, 1 },
	.count = { 1152921504606846976, 100, 100, 100, 5793575400034177 },
	.pri_decay_bias = UINT64_MAX - 9, .pri_decay_max = 0.75,
	.idle_uid = 0, .lost_uid = 0,
};

/* Listed: slots 1 to 6, 15, 16 and 255; skipped: word 2, slot 0, attr. */
const char LIMCONF[] = "accrue 30\n"
		       "flag flag.quota 1 set\n"
		       "flag flag.audit 2 clear\n"
		       "attr mem.limit 2\n"
		       "flag flag.skip 3 set 2\n"
		       "flag nolog 3 group\n"
		       "flag flag.none 0 clear\n"
		       "flag flag.admin 4 inherit\n"
		       "flag flag.x 5 set\n"
		       "flag flag.rlimit 6 clear\n"
		       "flag flag.low 15 set\n"
		       "flag flag.s16 16 set\n"
		       "flag flag.s255 255 group\n";

struct State {
	const char *name;
	const Kernel *current;
	const Kernel *initial;
};

const State states[] = {
	{ "users", &USERS, &ODDITIES },
	{ "oddities", &ODDITIES, &EDGES },
	{ "edges", &EDGES, &USERS },
};

/* A root with both structures, the database open when the flags say so. */
void
load(const SimRoot &sim, const State &st)
{
	std::vector<std::string> initial = { "--initial" };
	std::vector<std::string> fields = disptest::pokes(*st.initial);

	initial.insert(initial.end(), fields.begin(), fields.end());
	sim.poke(initial);
	sim.poke(disptest::pokes(*st.current));
	if (st.current->flags & 0x10)
		sim.write("kernel/database", "/var/tulm/tulmDB\n");
}

/* show -j with args, which must succeed with one line of strict JSON. */
std::string
json(const SimRoot &sim, std::vector<std::string> args,
    const RunOptions &opt = {})
{
	args.insert(args.begin(), { "show", "-j" });
	Result r = sim.tulmadm(args, opt);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line";
	EXPECT_EQ(json_view("check", r.out).status, 0) << r.out;
	return r.out;
}

/*
 * Every value the report prints, from the object alone: the fields, the
 * modes, the owners, the half-lives, the priority rows, the charges and the
 * system flags, under each copy and with the hidden entries.
 */
TEST(Json, HoldsWhatTheReportShows)
{
	const std::vector<std::vector<std::string>> options = {
		{}, { "-d" }, { "-i" }, { "-R" }, { "-i", "-R" },
		{ "-R", "-d" },
	};

	for (const auto &st : states) {
		SimRoot sim(LIMCONF);
		load(sim, st);
		for (const auto &opts : options) {
			std::vector<std::string> report = { "show", "-V", "3" };
			std::string shown = st.name;
			for (const auto &o : opts)
				shown += " " + o;
			report.insert(report.end(), opts.begin(), opts.end());
			Result view = json_view("report", json(sim, opts));
			EXPECT_EQ(view.out, sim.tulmadm(report).out) << shown;
			EXPECT_EQ(view.status, 0) << shown << view.err;
		}
		EXPECT_EQ(sim.journal(), "") << st.name;
	}
}

/* The fields as limsim stores them: integers exact, doubles to the bit. */
TEST(Json, FieldsReadBackToTheSameBits)
{
	for (const auto &st : states) {
		SimRoot sim(LIMCONF);
		load(sim, st);
		EXPECT_EQ(json_view("fields", json(sim, {})).out,
		    sim.limsim({ "get" }).out) << st.name;
		EXPECT_EQ(json_view("fields", json(sim, { "-i" })).out,
		    sim.limsim({ "get", "--initial" }).out) << st.name;
	}
}

/* The texts a user or a configuration brings, as they are or escaped. */
TEST(Json, ForeignTextStaysJson)
{
	const char passwd[] = "root:x:0:0:root:/root:/bin/sh\n"
			      "b\xff" "d:x:1000:1000::/:/bin/sh\n"
			      "J\xc3\xbcrgen:x:1001:1001::/:/bin/sh\n"
			      "q\"t\\\x01:x:1002:1002::/:/bin/sh\n";
	const char limconf[] = "flag flag.gr\xfc\xdf" "e 1 set\n"
			       "flag flag.\xe6\x97\xa5 2 clear\n";
	SimRoot sim(limconf, passwd);

	sim.poke({ "idle_uid=1000", "lost_uid=1001" });
	sim.write("kernel/database", "/var/tulm/\xc0\xaf db\n");
	std::string out = json(sim, {});
	const char *const parts[] = {
		"\"idle_lnode\":{\"uid\":1000,\"name\":\"b\xef\xbf\xbd" "d\"}",
		"\"lost_lnode\":{\"uid\":1001,\"name\":\"J\xc3\xbcrgen\"}",
		"\"database\":\"/var/tulm/\xef\xbf\xbd\xef\xbf\xbd db\"",
		"\"name\":\"gr\xef\xbf\xbd\xef\xbf\xbd" "e\","
		"\"config_name\":\"flag.gr\xef\xbf\xbd\xef\xbf\xbd" "e\"",
		"\"name\":\"\xe6\x97\xa5\"",
	};
	for (const char *p : parts)
		EXPECT_NE(out.find(p), std::string::npos) << p << "\n" << out;

	sim.poke({ "idle_uid=1002" });
	out = json(sim, {});
	EXPECT_NE(out.find("\"name\":\"q\\\"t\\\\\\u0001\""), std::string::npos)
	    << out;
}

/*
 * No class shown, no database, no flag listed (none configured, or a
 * configuration the library cannot read): empty or null, never absent.
 */
TEST(Json, EmptyListsAndNone)
{
	SimRoot sim("attr a 1\n");
	std::string out = json(sim, {});

	for (const char *p : { "\"charges\":{}", "\"system_flags\":[]",
		 "\"database\":null", "\"lost_lnode\":{\"uid\":901," })
		EXPECT_NE(out.find(p), std::string::npos) << p << "\n" << out;
	sim.write("etc/limconf", LIMCONF);
	EXPECT_EQ(json(sim, {}).find("\"system_flags\":[]"), std::string::npos);
	sim.fail("config", "EIO");
	EXPECT_NE(json(sim, {}).find("\"system_flags\":[]"), std::string::npos);
}

/* On a terminal the same object, two blanks a level; in a pipe one line. */
TEST(Json, IndentedOnATerminal)
{
	SimRoot sim(LIMCONF);
	load(sim, states[0]);
	Result r = sim.run({ "/usr/bin/script", "-qec",
	    tulmtest::command("tulmadm") + " show -j -R", "/dev/null" });
	std::string tty;

	ASSERT_EQ(r.status, 0) << r.err;
	for (char c : r.out)
		if (c != '\r')
			tty += c;
	std::vector<std::string> lines = tulmtest::lines(tty);
	ASSERT_GT(lines.size(), 3u) << tty;
	EXPECT_EQ(lines[0], "{");
	EXPECT_EQ(lines[1], "  \"fields\": {");
	EXPECT_EQ(lines[2], "    \"flags\": " + std::to_string(USERS.flags) + ",");
	EXPECT_EQ(lines.back(), "}");
	EXPECT_NE(tty.find("\n  \"charges\": {\n    \"swtch\": {\n"
			   "      \"cost\": 3,\n"), std::string::npos) << tty;
	EXPECT_NE(tty.find("\n  \"system_flags\": [\n    {\n"
			   "      \"slot\": 1,\n"), std::string::npos) << tty;
	for (const char *mode : { "fields", "keys", "report" })
		EXPECT_EQ(json_view(mode, tty).out,
		    json_view(mode, json(sim, { "-R" })).out) << mode;
}

/* jq, when the machine has it, reads the same values. */
TEST(Json, JqReadsIt)
{
	SimRoot sim(LIMCONF);
	if (sim.run({ "/bin/sh", "-c", "command -v jq" }).status != 0)
		GTEST_SKIP() << "jq is not installed";
	load(sim, states[1]);
	RunOptions in;
	in.input = json(sim, { "-R" });
	Result r = sim.run({ "/bin/sh", "-c",
	    "jq -r '.fields.delta, .fields.maxpri, .fields.maxusage, "
	    ".modes.limits, .modes.setuid, .idle_lnode.name, "
	    ".lost_lnode.uid, .usage_half_life, .charges.tick.percent, "
	    "(.system_flags | length), .system_flags[7].default, "
	    "(.charges | keys_unsorted | join(\",\"))'" }, in);

	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, "65535\n-1e-300\n1.7976931348623157e+308\ntrue\n"
			 "false\nnull\n4294967295\n-inf\n0\n9\nnull\n"
			 "swtch,bio,tio,tick,click\n");
}

} // namespace
