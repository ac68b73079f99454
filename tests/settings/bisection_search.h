/*
 * The first search for the decay texts of show -s: the reference that the
 * settings library must agree with.
 */
#ifndef TULM_TEST_BISECTION_SEARCH_H
#define TULM_TEST_BISECTION_SEARCH_H

#include <cstddef>
#include <cstdint>

#include "kernel_limits.h"

namespace bisection {

/* As the functions of the same names in src/settings/decay.h. */
bool usage_decay_text(const KernelLimits *k, char *buf, std::size_t size,
    uint16_t *delta);
bool pri_decay_text(const KernelLimits *k, char *buf, std::size_t size);

} // namespace bisection

#endif
