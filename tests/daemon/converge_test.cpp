/*
 * The scheduler's effect through the built tulmd, on fake trees with the
 * contention model between runs: every scenario settles on the parts its
 * shares give within a few half-lives of its last arrival, a newcomer gets
 * more than its part at first, a user wanting less than its part gets all
 * it wants, and a group takes its newcomer's part from its own members.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "cgsim.h"
#include "converge.h"
#include "sim.h"

using tulmtest::CgKind;
using tulmtest::ConvergeSetup;
using tulmtest::ConvergeTrace;
using tulmtest::Scenario;

namespace {

/* Half-lives after the last arrival by which every part is settled. */
constexpr int SETTLED = 3;

const Scenario &
scenario(const char *name)
{
	for (const Scenario &s : tulmtest::SCENARIOS)
		if (strcmp(s.name, name) == 0)
			return s;
	ADD_FAILURE() << "no scenario " << name;
	return tulmtest::SCENARIOS[0];
}

/* User i's part in half-life k of a run with h runs a half-life. */
double
part(const ConvergeTrace &t, size_t i, int k, int h)
{
	auto from = static_cast<size_t>(k * h);

	return tulmtest::cpu_part(t, i, from, from + static_cast<size_t>(h));
}

struct Loop {
	ConvergeSetup setup;
	ConvergeTrace trace;
};

/*
 * Scenario name on a v2 tree and a v1 one of the own layout (v2 alone,
 * with shorter half-lives, under valgrind), each checked: from SETTLED
 * half-lives after the last arrival on, every user's part within 0.02 of
 * its due, and before its arrival no part at all.
 */
std::vector<Loop>
settled(const char *name)
{
	const Scenario &s = scenario(name);
	std::vector<Loop> loops;
	int last = 0;

	for (const auto &u : s.users)
		if (u.name != nullptr)
			last = std::max(last, u.arrives);
	loops.push_back({ { CgKind::V2, true, 4 }, {} });
	if (tulmtest::under_memcheck())
		loops.back().setup.half_life = 2;
	else
		loops.push_back({ { CgKind::V1Hybrid, false, 4 }, {} });
	for (Loop &r : loops) {
		SCOPED_TRACE(r.setup.kind == CgKind::V2 ? "v2" : "v1");
		r.trace = tulmtest::converge(s, r.setup);
		EXPECT_EQ(r.trace.error, "");
		EXPECT_EQ(r.trace.cpu.size(), static_cast<size_t>(s.half_lives *
		    r.setup.half_life));
		for (size_t i = 0; i < r.trace.users; i++)
			for (int k = 0; k < s.half_lives; k++) {
				double p = part(r.trace, i, k,
				    r.setup.half_life);
				SCOPED_TRACE(testing::Message() <<
				    s.users[i].name << ", half-life " << k);
				if (k < s.users[i].arrives) {
					EXPECT_EQ(p, 0);
				} else if (k >= last + SETTLED) {
					EXPECT_NEAR(p, s.users[i].due, 0.02);
				}
			}
	}
	return loops;
}

/*
 * The newcomer, with no usage, takes most of the CPU in its first
 * half-life and never less than its part after it; the old user, whose
 * usage is high, comes down to its part without falling far below it.
 */
TEST(Converge, ANewcomerCatchesUp)
{
	for (const Loop &r : settled("newcomer")) {
		const int h = r.setup.half_life;

		EXPECT_GT(part(r.trace, 1, 10, h), 0.7);
		for (int k = 11; k < 16; k++) {
			EXPECT_GT(part(r.trace, 1, k, h), 0.49) << k;
			EXPECT_LT(part(r.trace, 1, k, h), 0.6) << k;
		}
	}
}

/* Shares 2:1, the user of 2 coming late: above 2/3 first, then at it. */
TEST(Converge, SharesTwoToOne)
{
	for (const Loop &r : settled("shares")) {
		const int h = r.setup.half_life;

		EXPECT_EQ(part(r.trace, 1, 2, h), 1);
		EXPECT_GT(part(r.trace, 0, 3, h), 0.8);
		for (int k = 4; k < 10; k++)
			EXPECT_GT(part(r.trace, 0, k, h), 0.66) << k;
	}
}

/*
 * Equal shares: the newcomer above its part first; carol, who keeps one of
 * the four cores busy, has all of it every half-life from her arrival on,
 * less than her third, and the others share what she leaves.
 */
TEST(Converge, EqualSharesAndAUserWantingLess)
{
	for (const Loop &r : settled("equal")) {
		const int h = r.setup.half_life;

		EXPECT_GT(part(r.trace, 1, 2, h), 0.6);
		for (int k = 4; k < 10; k++)
			EXPECT_NEAR(part(r.trace, 2, k, h), 0.25, 0.001) << k;
	}
}

/*
 * A group's newcomer takes its part from the group's other member: dave,
 * beside the group, keeps his half throughout.
 */
TEST(Converge, AGroupTakesFromItsOwn)
{
	for (const Loop &r : settled("group")) {
		const int h = r.setup.half_life;

		for (int k = 0; k < 10; k++)
			EXPECT_NEAR(part(r.trace, 2, k, h), 0.5, 0.03) << k;
		EXPECT_NEAR(part(r.trace, 0, 2, h), 0.5, 0.001);
		EXPECT_GT(part(r.trace, 1, 3, h), 1.0 / 6 + 0.05);
	}
}

} // namespace
