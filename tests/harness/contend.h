/*
 * A model of the kernel's group scheduling in the large, for tests that
 * close the loop of the scheduler without a kernel: the CPU of an interval
 * divided among users by their weights, none given more than its busy
 * processes can use, and the idle users given only what is left.
 */
#ifndef TULM_TEST_CONTEND_H
#define TULM_TEST_CONTEND_H

#include <cstddef>
#include <cstdint>

namespace tulmtest {

struct ContendUser {
	uint32_t weight;	/* of its group; 0: it has none */
	bool idle;		/* its group has cpu.idle set */
	unsigned busy;		/* processes it keeps busy, a core each at most */
	double cpu_seconds;	/* out: what it got of the interval */
};

/*
 * Divides cores * dt CPU seconds among users[0..n): the users that are not
 * idle in proportion to their weights, none above busy * dt, what a capped
 * one leaves going to the others; then what nobody of them wants to the
 * idle users in equal parts, in the same way.  A user with weight 0 gets
 * nothing.
 */
void contend(ContendUser *users, size_t n, double cores, double dt);

} // namespace tulmtest

#endif
