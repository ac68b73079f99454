/*
 * tulmd_cost: tulmd on a fake control-group tree of many busy users, for
 * its cost measured from outside (bench/instructions).
 *
 *   tulmd_cost once TULMD KIND USERS [WRAP...]
 *	one run of TULMD --once that charges every user and writes every
 *	weight, after a first run that took the samples; under WRAP (a
 *	counter of instructions) when given.  Prints the run's peak memory.
 *   tulmd_cost daemon TULMD KIND USERS SECONDS [WRAP...]
 *	the daemon every second for SECONDS, every user's usage growing
 *	between two runs, under WRAP (a profiler) when given.  Prints its CPU
 *	time a run from its first run on, and the kernel's part of it.
 *
 * KIND is v2, v1 or hybrid, each with systemd's user slices.  The
 * environment is passed on with TULM_SIMROOT and TULM_CGROUP_ROOT set to
 * the root and the tree made here; both are removed at the end.  The limit
 * of open files is the caller's: past it the daemon keeps fewer files
 * open, which costs it more.
 */
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cgtree.h"
#include "sim.h"

extern char **environ;

namespace {

using tulmtest::CgFake;
using tulmtest::CgKind;
using tulmtest::monotonic;

constexpr uint32_t FIRST_UID = 1000;

const struct {
	const char *name;
	CgKind kind;
} kinds[] = {
	{ "v2",	    CgKind::V2 },
	{ "v1",	    CgKind::V1Separate },
	{ "hybrid", CgKind::V1Hybrid },
};

[[noreturn]] void
usage(void)
{
	fputs("usage: tulmd_cost once TULMD KIND USERS [WRAP...]\n"
	    "       tulmd_cost daemon TULMD KIND USERS SECONDS [WRAP...]\n",
	    stderr);
	exit(2);
}

/* The users' cumulative CPU, which every bump makes grow. */
struct Users {
	const CgFake *fake;
	uint32_t count;
	std::vector<uint64_t> usec;
};

/*
 * The delta whose runs the daemon's runs a second stand for: each bump is
 * that many seconds of a user's CPU, as a run at that delta finds it.
 */
constexpr uint64_t DELTA_MODELLED = 4;

/*
 * Every user used CPU since the last bump, each a different amount: 1 % to
 * 6 % of a core over the delta modelled.
 */
void
bump(Users *u)
{
	for (uint32_t i = 0; i < u->count; i++) {
		u->usec[i] += (10000 + i % 50 * 1000) * DELTA_MODELLED;
		u->fake->set_usage(FIRST_UID + i, u->usec[i], u->usec[i] / 10);
	}
}

std::size_t
count_of(char **words)
{
	std::size_t n = 0;

	while (words[n] != nullptr)
		n++;
	return n;
}

/* Runs argv to its end; its status, with its resource usage in *ru. */
int
run(const std::vector<std::string> &argv, struct rusage *ru)
{
	std::vector<char *> cargv;
	pid_t pid;
	int st;

	for (const std::string &a : argv)
		cargv.push_back(const_cast<char *>(a.c_str()));
	cargv.push_back(nullptr);
	if (posix_spawnp(&pid, cargv[0], nullptr, nullptr, cargv.data(),
	    environ) != 0)
		return -1;
	while (wait4(pid, &st, 0, ru) < 0)
		if (errno != EINTR)
			return -1;
	return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

int
once_cost(const std::string &tulmd, Users *u, char **wrap)
{
	std::vector<std::string> argv;
	struct rusage ru;

	if (run({ tulmd, "--once" }, &ru) != 0) {
		fprintf(stderr, "tulmd_cost: the first run of %s failed\n",
		    tulmd.c_str());
		return 2;
	}
	bump(u);
	for (char **w = wrap; *w != nullptr; w++)
		argv.push_back(*w);
	argv.push_back(tulmd);
	argv.push_back("--once");
	if (run(argv, &ru) != 0) {
		fprintf(stderr, "tulmd_cost: the measured run failed\n");
		return 2;
	}
	printf("maxrss_kib %ld\n", ru.ru_maxrss);
	return 0;
}

/* The runs= of the state's first line; -1 before the first run. */
long
runs_of(const tulmtest::SimRoot &sim)
{
	std::string text = sim.read("kernel/sched");
	std::size_t at = text.find(" runs=");

	return at == std::string::npos ? -1 :
	    strtol(text.c_str() + at + 6, nullptr, 10);
}

/* What pid has run: nanoseconds in all, and clock ticks out of the
 * kernel and in it. */
struct Cpu {
	uint64_t ns;
	unsigned long user, system;
};

Cpu
cpu_of(pid_t pid)
{
	const std::string proc = "/proc/" + std::to_string(pid);
	std::string stat = tulmtest::read_file(proc + "/stat");
	Cpu c{};
	std::size_t at = stat.rfind(')');

	c.ns = strtoull(tulmtest::read_file(proc + "/schedstat").c_str(),
	    nullptr, 10);
	/* utime and stime are the 12th and 13th fields after the name */
	if (at != std::string::npos &&
	    sscanf(stat.c_str() + at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u "
		"%*u %*u %*u %lu %lu", &c.user, &c.system) != 2)
		c = Cpu{ c.ns, 0, 0 };
	return c;
}

int
daemon_cost(const std::string &tulmd, const tulmtest::SimRoot &sim, Users *u,
    double seconds, char **wrap)
{
	const std::string tulmadm = tulmd.substr(0, tulmd.rfind('/') + 1) +
	    "tulmadm";
	std::vector<char *> argv(wrap, wrap + count_of(wrap));
	struct rusage ru;
	long runs, first_runs = -1;
	Cpu first{}, last;
	double end = 0;
	pid_t pid;
	int st;

	if (run({ tulmadm, "set", "delta=1" }, &ru) != 0 ||
	    (argv.push_back(const_cast<char *>(tulmd.c_str())),
		argv.push_back(nullptr), posix_spawnp(&pid, argv[0], nullptr,
		    nullptr, argv.data(), environ)) != 0) {
		fprintf(stderr, "tulmd_cost: cannot start %s\n", tulmd.c_str());
		return 2;
	}
	/* from the first run on: opening every group is the start's */
	for (long seen = -1; end == 0 || monotonic() < end; usleep(20000)) {
		if ((runs = runs_of(sim)) == seen)
			continue;
		seen = runs;
		if (first_runs < 0 && runs >= 1) {
			first = cpu_of(pid);
			first_runs = runs;
			end = monotonic() + seconds;
		}
		if (runs >= 1)
			bump(u);
	}
	runs = runs_of(sim) - first_runs;
	last = cpu_of(pid);
	kill(pid, SIGTERM);
	while (waitpid(pid, &st, 0) < 0 && errno == EINTR)
		;
	if (runs <= 0) {
		fprintf(stderr, "tulmd_cost: the daemon made no run\n");
		return 2;
	}
	double per_run = static_cast<double>(last.ns - first.ns) / 1e3 /
	    static_cast<double>(runs);
	unsigned long user = last.user - first.user;
	unsigned long system = last.system - first.system;
	printf("runs %ld cpu_us_per_run %.0f at_delta_4_percent %.4f "
	    "kernel_part %.2f\n", runs, per_run, per_run / 4e6 * 100,
	    user + system > 0 ? static_cast<double>(system) /
	    static_cast<double>(user + system) : 0);
	return 0;
}

} // namespace

int
main(int argc, char **argv)
{
	const char *kind = nullptr;

	if (argc < 5)
		usage();
	for (const auto &k : kinds)
		if (strcmp(argv[3], k.name) == 0)
			kind = k.name;
	long users = strtol(argv[4], nullptr, 10);
	if (kind == nullptr || users < 1 || users > 60000 ||
	    (strcmp(argv[1], "daemon") == 0 && argc < 6) ||
	    (strcmp(argv[1], "once") != 0 && strcmp(argv[1], "daemon") != 0))
		usage();
	CgKind k = CgKind::V2;
	for (const auto &row : kinds)
		if (row.name == kind)
			k = row.kind;
	/* the tree in memory, as a control-group file system is; the root
	 * on the disk, as an installed system's is */
	CgFake fake(k, true, "/dev/shm");
	tulmtest::SimRoot sim;
	Users u = { &fake, static_cast<uint32_t>(users),
		std::vector<uint64_t>(static_cast<std::size_t>(users),
		    1000000) };

	for (uint32_t i = 0; i < u.count; i++) {
		fake.add_user(FIRST_UID + i);
		fake.set_populated(FIRST_UID + i, true);
	}
	bump(&u);
	setenv("TULM_SIMROOT", sim.root.c_str(), 1);
	setenv("TULM_CGROUP_ROOT", fake.root.c_str(), 1);
	if (strcmp(argv[1], "once") == 0)
		return once_cost(argv[2], &u, argv + 5);
	return daemon_cost(argv[2], sim, &u, strtod(argv[5], nullptr),
	    argv + 6);
}
