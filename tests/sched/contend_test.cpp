/*
 * The contention model the loops of runs rest on, worked by hand: CPU in
 * proportion to the weights, none above what a user's processes can use,
 * and the idle users given what is left.
 */
#include <gtest/gtest.h>
#include <vector>

#include "contend.h"

using tulmtest::ContendUser;

namespace {

struct User {
	uint32_t weight;
	bool idle;
	unsigned busy;
	double want;
};

TEST(Contend, WeightedWaterFilling)
{
	const struct {
		const char *name;
		double cores, dt;
		std::vector<User> users;
	} cases[] = {
		{ "equal weights", 4, 4, {
			{ 100, false, 8, 8 }, { 100, false, 8, 8 } } },
		{ "2:1", 4, 4, {
			{ 200, false, 8, 32.0 / 3 },
			{ 100, false, 8, 16.0 / 3 } } },
		{ "a user capped by its processes leaves the rest", 4, 1, {
			{ 300, false, 1, 1 }, { 100, false, 8, 3 } } },
		{ "capped in turn", 6, 1, {
			{ 100, false, 1, 1 }, { 100, false, 2, 2 },
			{ 100, false, 8, 3 } } },
		{ "the idle users get what nobody wants", 4, 1, {
			{ 1, true, 8, 2 }, { 100, false, 2, 2 } } },
		{ "and nothing when others take all", 4, 1, {
			{ 1, true, 8, 0 }, { 100, false, 8, 4 } } },
		{ "idle users in equal parts, whatever their weights", 4, 1, {
			{ 1, true, 8, 1.5 }, { 1000, true, 8, 1.5 },
			{ 100, false, 1, 1 } } },
		{ "no weight, no CPU; what nobody can use is lost", 4, 1, {
			{ 0, false, 8, 0 }, { 100, false, 1, 1 } } },
		{ "nobody busy", 4, 1, {
			{ 100, false, 0, 0 }, { 1, true, 0, 0 } } },
	};
	for (const auto &c : cases) {
		std::vector<ContendUser> users;

		for (const auto &u : c.users)
			users.push_back({ u.weight, u.idle, u.busy, -1 });
		tulmtest::contend(users.data(), users.size(), c.cores, c.dt);
		for (size_t i = 0; i < users.size(); i++)
			EXPECT_NEAR(c.users[i].want, users[i].cpu_seconds,
			    1e-12) << c.name << ", user " << i;
	}
}

} // namespace
