/*
 * The kernel's weight ranges of the two control-group versions, as the
 * tests of the arithmetic take them; the daemon has its range from the
 * control groups it opens.
 */
#ifndef TULM_TEST_SCHED_RANGES_H
#define TULM_TEST_SCHED_RANGES_H

#include "tulm_sched.h"

constexpr SchedRange V2_RANGE = { 100, 1, 10000 };
constexpr SchedRange V1_RANGE = { 1024, 2, 262144 };

#endif
