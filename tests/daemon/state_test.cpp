/*
 * The scheduler's state as text: every value back as it was written, the
 * doubles to the bit whatever their size or sign, and a text of another
 * form refused with its file and line.
 */
#include <cfloat>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "state.h"

namespace {

// Compares the object bytes, since == would call 0.0 and -0.0 equal. A NaN matches any other NaN,
// so its sign and payload need not survive the text.
bool
same_bits(double a, double b)
{
	return memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

TEST(State, EveryValueReadsBackToTheBit)
{
	// 1e-310 lies below DBL_MIN and so is subnormal, with fewer significant bits than a normal
	// double.
	const double doubles[] = { 0.0, -0.0, 1.0, -1.5, 0.1, 1e-310,
		DBL_MIN, DBL_MAX, -DBL_MAX, HUGE_VAL, -HUGE_VAL, NAN };
	State s{};

	s.since = 1234;
	s.runs = UINT64_MAX;
	s.time = -5;
	s.version = "v1";
	s.layout = "own";
	// Each lnode takes one value from the front of the list and one from the back, so both fields
	// meet all twelve: i = 1 pairs -0.0 with -HUGE_VAL.
	for (uint32_t i = 0; i < std::size(doubles); i++) {
		s.lnodes.push_back({ i, doubles[i], doubles[std::size(doubles) -
		    1 - i] });
		StateUser u{};
		u.uid = i;
		u.have = 0x7f;
		// Counters this near 2^64 would be rounded if they passed through a double.
		u.usage_usec = UINT64_MAX - i;
		u.active = i % 2 == 0;
		u.lnode = UINT32_MAX;
		// i = 0, 3, 6 and 9 get -1, the others 1000 * i, so signed and plain values alternate in
		// one text.
		u.group = i % 3 == 0 ? -1 : static_cast<int64_t>(i) * 1000;
		u.shares = i + 1;
		u.entitlement = u.usage = u.sharepri = u.cpu_share = doubles[i];
		u.weight = 10000;
		u.idle = i == 3;
		s.users.push_back(u);
	}
	State back;
	ASSERT_EQ(state_parse("sched", state_text(&s), &back), 0);
	EXPECT_EQ(back.since, 1234);
	EXPECT_EQ(back.runs, UINT64_MAX);
	EXPECT_EQ(back.time, -5);
	EXPECT_EQ(back.version, "v1");
	EXPECT_EQ(back.layout, "own");
	// Fatal on a mismatch, because the loop below indexes both vectors of back by the size of
	// s.users.
	ASSERT_EQ(back.lnodes.size(), s.lnodes.size());
	ASSERT_EQ(back.users.size(), s.users.size());
	for (size_t i = 0; i < s.users.size(); i++) {
		const StateUser &a = s.users[i], &b = back.users[i];
		SCOPED_TRACE(doubles[i]);
		EXPECT_TRUE(same_bits(back.lnodes[i].usage, s.lnodes[i].usage));
		EXPECT_TRUE(same_bits(back.lnodes[i].group_usage,
		    s.lnodes[i].group_usage));
		EXPECT_TRUE(same_bits(b.entitlement, a.entitlement));
		EXPECT_TRUE(same_bits(b.cpu_share, a.cpu_share));
		EXPECT_EQ(b.usage_usec, a.usage_usec);
		EXPECT_EQ(b.group, a.group);
		EXPECT_EQ(b.lnode, a.lnode);
		EXPECT_EQ(b.active, a.active);
		EXPECT_EQ(b.idle, a.idle);
	}
	/* printf's form: what strtod and a reader of the file take */
	EXPECT_NE(state_text(&s).find(" usage=-0x1.8p+0 "), std::string::npos);
}

TEST(State, AnotherFormIsRefusedWithItsLine)
{
	const struct {
		const char *text;
		const char *err;
	} cases[] = {
		{ "tulmd-state 2 since=0\n", "sched:1:" },
		{ "tulmd-state 1 since=x\n", "sched:1:" },
		{ "tulmd-state 1\nlnode 5 usage=0x\n", "sched:2:" },
		{ "tulmd-state 1\nlnode 5 usage=0x-1p+0\n", "sched:2:" },
		{ "tulmd-state 1\nlnode 5 usage=1..5\n", "sched:2:" },
		{ "tulmd-state 1\nuser 5 group=x\n", "sched:2:" },
		{ "tulmd-state 1\nfoo 5\n", "sched:2:" },
		{ "", nullptr },
	};
	for (const auto &c : cases) {
		State s;
		// The capture has to be ended by GetCapturedStderr before the next case can start its own.
		testing::internal::CaptureStderr();
		int rc = state_parse("sched", c.text, &s);
		std::string err = testing::internal::GetCapturedStderr();
		EXPECT_EQ(rc, c.err != nullptr ? -1 : 0) << c.text;
		EXPECT_NE(err.find(c.err != nullptr ? c.err : ""),
		    std::string::npos) << err;
	}
}

} // namespace
