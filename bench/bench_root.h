/*
 * The sim root the benchmarks run on: booted once for the whole benchmark
 * program, in TULM_SIMROOT, and removed at its end.
 */
#ifndef TULM_BENCH_ROOT_H
#define TULM_BENCH_ROOT_H

#include <string>
#include <vector>

/* Boots the root on the first call; later calls find it booted. */
void bench_root(void);

/* Runs argv with its output thrown away; its wait status. */
int bench_run(const std::vector<std::string> &argv);

#endif
