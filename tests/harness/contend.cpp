/*
 * The contention model behind contend.h: a weighted water-filling of the
 * interval's CPU, first among the users that are not idle, then among the
 * idle ones.
 */
#include "contend.h"

#include <algorithm>
#include <vector>

namespace tulmtest {

namespace {

/*
 * Gives room among the users of class idle, each in proportion to its
 * claim up to busy * dt; returns what is left.  In the order of the room
 * at which each is capped, so that once one is not, none after it is.
 */
double
fill(ContendUser *users, size_t n, bool idle, double room, double dt)
{
	std::vector<ContendUser *> claim;
	double weights = 0;
	auto weight = [idle](const ContendUser *u) {
		return idle ? 1.0 : u->weight;
	};
	auto cap = [dt](const ContendUser *u) { return u->busy * dt; };

	for (size_t i = 0; i < n; i++)
		if (users[i].idle == idle && users[i].weight > 0 &&
		    users[i].busy > 0) {
			claim.push_back(&users[i]);
			weights += weight(&users[i]);
		}
	std::sort(claim.begin(), claim.end(),
	    [&](const ContendUser *a, const ContendUser *b) {
		return cap(a) / weight(a) < cap(b) / weight(b);
	    });
	for (ContendUser *u : claim) {
		double part = room * weight(u) / weights;

		u->cpu_seconds = std::min(part, cap(u));
		room -= u->cpu_seconds;
		weights -= weight(u);
	}
	return std::max(room, 0.0);
}

} // namespace

void
contend(ContendUser *users, size_t n, double cores, double dt)
{
	for (size_t i = 0; i < n; i++)
		users[i].cpu_seconds = 0;
	fill(users, n, true, fill(users, n, false, cores * dt, dt), dt);
}

} // namespace tulmtest
