/*
 * The daemon's control groups, a run's cost at 1,000 users on a fake tree
 * of each kind of mount: the scan alone (every group's files read again
 * through the descriptors kept open), and the scan with every weight
 * written anew, the most a run writes.
 */
#include <benchmark/benchmark.h>
#include <cstdint>

#include "cgroup.h"
#include "cgtree.h"

namespace {

using tulmtest::CgFake;
using tulmtest::CgKind;

constexpr uint32_t USERS = 1000;
constexpr uint32_t FIRST_UID = 1000;

/* A systemd tree of USERS users that all hold processes and used CPU. */
CgTree *
busy_tree(const CgFake &fake)
{
	CgPlace place;
	std::size_t n;

	for (uint32_t uid = FIRST_UID; uid < FIRST_UID + USERS; uid++) {
		fake.add_user(uid);
		fake.set_populated(uid, true);
		fake.set_usage(uid, 1000000 + uid, uid);
	}
	if (cgLocateRoot(fake.root.c_str(), &place) != 0)
		return nullptr;
	CgTree *t = cgOpen(&place, nullptr);
	if (t != nullptr)
		cgScan(t, &n); /* the first run opens what the others reuse */
	return t;
}

void
BM_Run(benchmark::State &state, CgKind kind, bool write)
{
	CgFake fake(kind, true);
	CgTree *t = busy_tree(fake);
	uint32_t turn = 0;
	std::size_t n = 0;

	if (t == nullptr) {
		state.SkipWithError("no tree");
		return;
	}
	for (auto _ : state) {
		const CgUser *users = cgScan(t, &n);
		benchmark::DoNotOptimize(users);
		if (!write)
			continue;
		turn ^= 1;
		for (std::size_t i = 0; i < n; i++)
			cgWrite(t, i, 150 + turn, false);
	}
	state.counters["users"] = static_cast<double>(n);
	cgClose(t);
}

BENCHMARK_CAPTURE(BM_Run, scan_v2, CgKind::V2, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Run, scan_v1, CgKind::V1Separate, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Run, scan_hybrid, CgKind::V1Hybrid, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Run, scan_write_v2, CgKind::V2, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Run, scan_write_v1, CgKind::V1Separate, true)
    ->Unit(benchmark::kMillisecond);

} // namespace
