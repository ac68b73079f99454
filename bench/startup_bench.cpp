/*
 * Whole runs of the built commands on a freshly booted sim root: the cost a
 * user or a script pays per call, start-up included.
 */
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

/* A booted root for the whole run of the benchmark program. */
class Root {
public:
	Root()
	{
		char tmpl[] = "/tmp/tulm-bench.XXXXXX";
		dir_ = mkdtemp(tmpl);
		setenv("TULM_SIMROOT", dir_.c_str(), 1);
		setenv("LC_ALL", "C", 1);
		run({ TULM_BENCH_SBINDIR "/limsim", "boot" });
	}
	~Root() { nftw(dir_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }
	Root(const Root &) = delete;
	Root &operator=(const Root &) = delete;

	/* Runs argv with its output thrown away; its exit status. */
	static int
	run(const std::vector<std::string> &argv)
	{
		std::vector<char *> args;
		posix_spawn_file_actions_t fa;
		pid_t pid;
		int status = -1;

		for (const std::string &a : argv)
			args.push_back(const_cast<char *>(a.c_str()));
		args.push_back(nullptr);
		posix_spawn_file_actions_init(&fa);
		posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
		posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
		if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(),
			environ) == 0)
			waitpid(pid, &status, 0);
		posix_spawn_file_actions_destroy(&fa);
		return status;
	}

private:
	static int
	remove_entry(const char *path, const struct stat *, int, struct FTW *)
	{
		remove(path);
		return 0;
	}
	std::string dir_;
};

Root &
root()
{
	static Root r;
	return r;
}

void
run_tulmadm(benchmark::State &state, const std::vector<std::string> &args)
{
	std::vector<std::string> argv = { TULM_BENCH_SBINDIR "/tulmadm" };

	argv.insert(argv.end(), args.begin(), args.end());
	root();
	for (auto _ : state)
		benchmark::DoNotOptimize(Root::run(argv));
}

void
BM_BareQuery(benchmark::State &state)
{
	run_tulmadm(state, {});
}
BENCHMARK(BM_BareQuery)->Unit(benchmark::kMicrosecond);

void
BM_FullReport(benchmark::State &state)
{
	run_tulmadm(state, { "show", "-V", "3" });
}
BENCHMARK(BM_FullReport)->Unit(benchmark::kMicrosecond);

void
BM_SetAndReport(benchmark::State &state)
{
	run_tulmadm(state, { "set", "-v",
	    "delta=4:maxpri=1e10:usagedecay=2:pridecay=10:100:share=y" });
}
BENCHMARK(BM_SetAndReport)->Unit(benchmark::kMicrosecond);

} // namespace
