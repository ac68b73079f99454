/*
 * The sim root the benchmarks run on, and the commands started in it.
 */
#include "bench_root.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

class Root {
public:
	Root()
	{
		char tmpl[] = "/tmp/tulm-bench.XXXXXX";
		dir_ = mkdtemp(tmpl);
		setenv("TULM_SIMROOT", dir_.c_str(), 1);
		setenv("LC_ALL", "C", 1);
		bench_run({ TULM_BENCH_SBINDIR "/limsim", "boot" });
	}
	~Root() { nftw(dir_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }
	Root(const Root &) = delete;
	Root &operator=(const Root &) = delete;

private:
	static int
	remove_entry(const char *path, const struct stat *, int, struct FTW *)
	{
		remove(path);
		return 0;
	}
	std::string dir_;
};

} // namespace

void
bench_root(void)
{
	static Root r;
}

int
bench_run(const std::vector<std::string> &argv)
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
	if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) == 0)
		waitpid(pid, &status, 0);
	posix_spawn_file_actions_destroy(&fa);
	return status;
}
