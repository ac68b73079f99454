/*
 * tulmd on this machine's control groups, as root where the v1 cpu
 * controller can be written: busy loops of two users of the test's own,
 * pinned to one core in a group of the test's own, and the split of the
 * CPU that the users' groups measured, which follows their history and
 * their shares.  Every group the test made is removed, also when it fails.
 */
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "sim.h"

using tulmtest::SimRoot;
using tulmtest::TempDir;
using tulmtest::monotonic;

namespace {

const char CGROUP[] = "/sys/fs/cgroup";
/* The groups of the test are named PREFIX and the test's pid. */
const char PREFIX[] = "tulm-real-";

/* A hierarchy the module may take usage from, and the file it reads. */
struct Source {
	const char *dir;     /* below CGROUP, and the link's name */
	const char *probe;   /* a file of its root: whether it is there */
	const char *file;    /* a group's usage */
	const char *name;    /* how /proc/PID/cgroup names it; "" for v2 */
	uint64_t per_usec;   /* units of file a microsecond */
};

const Source UNIFIED = { "unified", "cgroup.procs", "cpu.stat", "", 1 };
const Source CPUACCT = { "cpuacct", "cpuacct.usage", "cpuacct.usage",
	"cpuacct", 1000 };

/* Whether the directory name is a group of a run that is gone. */
bool
leftover(const char *name)
{
	std::size_t len = strlen(PREFIX);
	char *end;

	if (strncmp(name, PREFIX, len) != 0 || name[len] < '1' ||
	    name[len] > '9')
		return false;
	long pid = strtol(name + len, &end, 10);
	return *end == '\0' && kill(static_cast<pid_t>(pid), 0) != 0 &&
	    errno == ESRCH;
}

/* Removes the group at path and the groups below it, children first. */
void
remove_group(const std::string &path)
{
	DIR *d = opendir(path.c_str());
	struct dirent *de;

	if (d == nullptr)
		return;
	while ((de = readdir(d)) != nullptr)
		if (de->d_type == DT_DIR && strcmp(de->d_name, ".") != 0 &&
		    strcmp(de->d_name, "..") != 0)
			remove_group(path + "/" + de->d_name);
	closedir(d);
	/* a process just reaped may leave its group a moment later */
	for (int i = 0; i < 50 && rmdir(path.c_str()) != 0 && errno == EBUSY;
	     i++)
		usleep(20000);
}

/*
 * The test's groups: one in the cpu hierarchy and one in the usage
 * source's, and a root of links to them for TULM_CGROUP_ROOT.  Removed
 * with whatever is left below them, after the groups of runs that were
 * killed.
 */
struct Groups {
	const Source *source;
	std::string name;
	std::vector<std::string> made;
	TempDir root{ "tulm-cgroot" };

	explicit Groups(const Source *s)
	    : source(s), name(PREFIX + std::to_string(getpid()))
	{
		for (const char *h : { "cpu", UNIFIED.dir, CPUACCT.dir }) {
			std::string dir = std::string(CGROUP) + "/" + h;
			DIR *d = opendir(dir.c_str());
			struct dirent *de;

			while (d != nullptr && (de = readdir(d)) != nullptr)
				if (de->d_type == DT_DIR &&
				    leftover(de->d_name))
					remove_group(dir + "/" + de->d_name);
			if (d != nullptr)
				closedir(d);
		}
	}
	~Groups()
	{
		for (auto it = made.rbegin(); it != made.rend(); ++it)
			remove_group(*it);
	}
	Groups(const Groups &) = delete;
	Groups &operator=(const Groups &) = delete;

	/* The group and its link in hierarchy h; 0 or an errno. */
	int make(const char *h)
	{
		std::string path = std::string(CGROUP) + "/" + h + "/" + name;

		if (mkdir(path.c_str(), 0755) != 0)
			return errno;
		made.push_back(path);
		if (symlink(path.c_str(), (root.path + "/" + h).c_str()) != 0)
			return errno;
		return 0;
	}
	std::string group(const char *h) const
	{
		return std::string(CGROUP) + "/" + h + "/" + name;
	}
};

/* Puts pid into the group at path; 0 or an errno. */
int
place(const std::string &path, pid_t pid)
{
	std::string text = std::to_string(pid) + "\n";
	int fd = open((path + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
	int e = 0;

	if (fd < 0)
		return errno;
	if (write(fd, text.data(), text.size()) < 0)
		e = errno;
	close(fd);
	return e;
}

void
pin(int cpu)
{
	cpu_set_t set;

	CPU_ZERO(&set);
	CPU_SET(cpu, &set);
	sched_setaffinity(0, sizeof set, &set);
}

/*
 * The processes the test started: busy loops and the daemon.  Each dies
 * with the test (a parent-death signal), and is ended by its pid and
 * reaped when it goes.
 */
struct Child {
	pid_t pid = -1;
	int last = SIGKILL; /* what ends it when the test did not */

	Child() = default;
	explicit Child(int sig) : last(sig) {}
	~Child() { end(last); }
	Child(const Child &) = delete;
	Child &operator=(const Child &) = delete;

	/*
	 * Sends sig and waits, 10 s at most before SIGKILL; the exit
	 * status, or 128 + a signal.
	 */
	int end(int sig)
	{
		int st = 0;

		if (pid <= 0)
			return -1;
		kill(pid, sig);
		for (int i = 0;; i++) {
			pid_t w = waitpid(pid, &st, WNOHANG);

			if (w == pid || (w < 0 && errno != EINTR))
				break;
			if (i == 1000)
				kill(pid, SIGKILL);
			usleep(10000);
		}
		pid = -1;
		return WIFSIGNALED(st) ? 128 + WTERMSIG(st) : WEXITSTATUS(st);
	}
};

/* The child's death with its parent, which must still be the test. */
void
die_with(pid_t parent, int sig)
{
	if (prctl(PR_SET_PDEATHSIG, sig) != 0 || getppid() != parent)
		_exit(127);
}

/*
 * A loop of uid that spins on cpu in the groups at paths.  It takes the
 * uid only once the test has put it there: no process of the daemon's
 * users is ever in a group the daemon may take it from but the test's.
 * 0 or an errno.
 */
int
start_busy(Child *c, uint32_t uid, int cpu,
    const std::vector<std::string> &paths)
{
	const pid_t parent = getpid();
	int gate[2];
	char go;

	if (pipe2(gate, O_CLOEXEC) != 0)
		return errno;
	if ((c->pid = fork()) == 0) {
		close(gate[1]);
		pin(cpu);
		die_with(parent, SIGKILL);
		if (read(gate[0], &go, 1) != 1)
			_exit(125);
		if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 ||
		    setuid(uid) != 0)
			_exit(126);
		/* a new uid clears the parent-death signal */
		die_with(parent, SIGKILL);
		for (volatile bool spin = true; spin;)
			spin = true;
	}
	close(gate[0]);
	int e = c->pid < 0 ? errno : 0;
	for (const std::string &p : paths)
		if (e == 0)
			e = place(p, c->pid);
	if (e == 0 && write(gate[1], "g", 1) != 1)
		e = errno;
	close(gate[1]);
	return e;
}

/* tulmd in the background on cpu, its standard error to the file err. */
int
start_daemon(Child *c, const SimRoot &sim, const std::string &cgroot,
    const std::string &uids, int cpu, const std::string &err)
{
	std::vector<std::string> env = tulmtest::base_env(sim.root,
	    sim.passwd);
	const std::string path = tulmtest::command("tulmd");
	const pid_t parent = getpid();
	std::vector<char *> cenv;
	int fd;

	env.push_back("TULM_CGROUP_ROOT=" + cgroot);
	for (std::string &e : env)
		cenv.push_back(e.data());
	cenv.push_back(nullptr);
	if ((fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
	    0644)) < 0)
		return errno;
	if ((c->pid = fork()) == 0) {
		const char *argv[] = { path.c_str(), "--uids", uids.c_str(),
			nullptr };

		pin(cpu);
		/* a test that is killed still has its daemon release */
		die_with(parent, SIGTERM);
		dup2(fd, 2);
		execve(argv[0], const_cast<char **>(argv), cenv.data());
		_exit(127);
	}
	close(fd);
	return c->pid < 0 ? errno : 0;
}

/* The group of pid in the hierarchy that /proc/PID/cgroup names so. */
std::string
group_of(pid_t pid, const char *name)
{
	std::string text = tulmtest::read_file("/proc/" +
	    std::to_string(pid) + "/cgroup");

	for (const std::string &line : tulmtest::lines(text)) {
		std::size_t c1 = line.find(':'), c2 = line.find(':', c1 + 1);

		if (c2 != std::string::npos &&
		    line.substr(c1 + 1, c2 - c1 - 1) == name &&
		    (*name != '\0' || line.compare(0, 2, "0:") == 0))
			return line.substr(c2 + 1);
	}
	return "";
}

void
sleep_until(double t)
{
	for (double left = t - monotonic(); left > 0; left = t - monotonic())
		usleep(static_cast<useconds_t>(left * 1e6));
}

/* The microseconds of CPU that the group of uid measured. */
uint64_t
usage_of(const Groups &g, uint32_t uid)
{
	std::string text = tulmtest::read_file(g.group(g.source->dir) +
	    "/tulm/" + std::to_string(uid) + "/" + g.source->file);
	const char *p = text.c_str();

	if (*g.source->name == '\0') {
		std::size_t at = text.find("usage_usec ");
		if (at == std::string::npos)
			return 0;
		p += at + strlen("usage_usec ");
	}
	return strtoull(p, nullptr, 10) / g.source->per_usec;
}

/* Whether a uid from first to last has a process on this machine. */
bool
uid_in_use(uint32_t first, uint32_t last)
{
	DIR *d = opendir("/proc");
	struct dirent *de;
	bool used = false;

	while (d != nullptr && !used && (de = readdir(d)) != nullptr) {
		struct stat st;
		if (de->d_name[0] >= '1' && de->d_name[0] <= '9' &&
		    stat(("/proc/" + std::string(de->d_name)).c_str(),
			&st) == 0)
			used = st.st_uid >= first && st.st_uid <= last;
	}
	if (d != nullptr)
		closedir(d);
	return used;
}

/* The two users of a run, A and B, and what they find. */
struct Scenario {
	const char *name;
	uint32_t uid_a;		      /* and B's is the next */
	const Source *prefer, *other; /* the usage source, and the fallback */
	const char *database;	      /* "" for none: every user flat */
};

/* The CPUs of the busy loops and the daemon: two the test may use. */
bool
two_cpus(int *loops, int *daemon)
{
	cpu_set_t set;

	if (sched_getaffinity(0, sizeof set, &set) != 0)
		return false;
	*loops = *daemon = -1;
	for (int i = CPU_SETSIZE - 1; i >= 0; i--)
		if (CPU_ISSET(i, &set)) {
			if (*loops < 0)
				*loops = i;
			*daemon = i;
		}
	return *loops >= 0;
}

/*
 * A run of a scenario.  Its members go in the reverse of their order: the
 * daemon ends first (and releases), then the loops, then the groups go.
 */
struct Trial {
	const Scenario &sc;
	std::unique_ptr<Groups> groups;
	std::unique_ptr<SimRoot> sim;
	TempDir logs{ "tulm-real-log" };
	Child busy[2];
	Child daemon{ SIGTERM };
	int cpu_loops = -1, cpu_daemon = -1;

	explicit Trial(const Scenario &s) : sc(s) {}
};

uint32_t
uid_of(const Trial &r, int i)
{
	return r.sc.uid_a + static_cast<uint32_t>(i);
}

std::string
err_file(const Trial &r)
{
	return r.logs.path + "/tulmd.err";
}

/* A line of the password file for user i. */
std::string
passwd_line(const Trial &r, int i, const char *name)
{
	const std::string id = std::to_string(uid_of(r, i));

	return std::string(name) + ":x:" + id + ":" + id + "::/:/bin/false\n";
}

/* The groups and the sim root of r; "" or why the run cannot be made. */
std::string
prepare(Trial &r)
{
	struct stat st;
	const Source *src = nullptr;

	if (geteuid() != 0)
		return "only root may make control groups and start processes "
		    "as other users";
	if (access("/sys/fs/cgroup/cpu/cpu.shares", W_OK) != 0)
		return "no writable v1 cpu hierarchy at /sys/fs/cgroup/cpu";
	for (const Source *s : { r.sc.prefer, r.sc.other })
		if (src == nullptr && stat((std::string(CGROUP) + "/" +
		    s->dir + "/" + s->probe).c_str(), &st) == 0)
			src = s;
	if (src == nullptr)
		return "no usage source: neither /sys/fs/cgroup/unified nor "
		    "/sys/fs/cgroup/cpuacct";
	if (uid_in_use(uid_of(r, 0), uid_of(r, 1)))
		return "uid " + std::to_string(uid_of(r, 0)) + " or " +
		    std::to_string(uid_of(r, 1)) + " has processes here";
	if (!two_cpus(&r.cpu_loops, &r.cpu_daemon))
		return std::string("sched_getaffinity: ") + strerror(errno);
	r.groups = std::make_unique<Groups>(src);
	for (const char *h : { "cpu", src->dir })
		if (int e = r.groups->make(h); e != 0)
			return r.groups->group(h) + ": " + strerror(e);
	const std::string passwd = tulmtest::DEFAULT_PASSWD +
	    passwd_line(r, 0, "tulma") + passwd_line(r, 1, "tulmb");
	r.sim = std::make_unique<SimRoot>(nullptr, passwd.c_str());
	return "";
}

/* The scheduler every second, usage of a half-life of 5 s, and tulmd. */
void
start(Trial &r)
{
	const std::string uids = std::to_string(uid_of(r, 0)) + "-" +
	    std::to_string(uid_of(r, 1));
	std::string set = "delta=1:usagedecay=5s:share=y";

	if (*r.sc.database != '\0') {
		r.sim->write("var/tulm/tulmDB", r.sc.database);
		set += ":fileopen=y";
	}
	tulmtest::Result res = r.sim->tulmadm({ "set", set });
	ASSERT_EQ(res.status, 0) << res.err;
	ASSERT_EQ(start_daemon(&r.daemon, *r.sim, r.groups->root.path, uids,
	    r.cpu_daemon, err_file(r)), 0);
}

/* Starts user i's loop and waits until the daemon has moved it. */
void
join(Trial &r, int i)
{
	const Groups &g = *r.groups;
	const std::string home = "/" + g.name + "/tulm/" +
	    std::to_string(uid_of(r, i));
	const double deadline = monotonic() + 5;
	pid_t pid;

	ASSERT_EQ(start_busy(&r.busy[i], uid_of(r, i), r.cpu_loops,
	    { g.group("cpu"), g.group(g.source->dir) }), 0);
	pid = r.busy[i].pid;
	while ((group_of(pid, "cpu") != home ||
	    group_of(pid, g.source->name) != home) && monotonic() < deadline)
		usleep(10000);
	ASSERT_EQ(group_of(pid, "cpu"), home) << "never moved";
	ASSERT_EQ(group_of(pid, g.source->name), home) << "never moved";
}

/* The users' usage now, as their groups measured it. */
void
sample(const Trial &r, uint64_t usec[2])
{
	for (int i = 0; i < 2; i++)
		usec[i] = usage_of(*r.groups, uid_of(r, i));
}

/* A's part of the CPU that the users had between two samples. */
double
part_of_a(const uint64_t before[2], const uint64_t after[2])
{
	double a = static_cast<double>(after[0] - before[0]);
	double b = static_cast<double>(after[1] - before[1]);

	return a + b > 0 ? a / (a + b) : 0;
}

/*
 * Stops the daemon: at SIGTERM it puts the loops back in the test's groups
 * and removes its own, with nothing to warn about.
 */
void
stop_and_check(Trial &r)
{
	const Groups &g = *r.groups;
	const std::string top = "/" + g.name;

	EXPECT_EQ(r.daemon.end(SIGTERM), 0);
	EXPECT_EQ(tulmtest::read_file(err_file(r)), "");
	for (const Child &c : r.busy) {
		if (c.pid <= 0)
			continue;
		EXPECT_EQ(group_of(c.pid, "cpu"), top);
		EXPECT_EQ(group_of(c.pid, g.source->name), top);
	}
	for (const char *h : { "cpu", g.source->dir }) {
		struct stat st;
		EXPECT_NE(stat((g.group(h) + "/tulm").c_str(), &st), 0)
		    << g.group(h);
	}
}

/*
 * A has run alone for 5 s when B starts: B gets far more than half at
 * first, and nearer half as A's usage decays and B's grows.
 */
TEST(TulmdReal, HistoryFavoursTheNewcomer)
{
	static const Scenario sc = { "history", 61001, &UNIFIED, &CPUACCT,
		"" };
	Trial r(sc);
	const std::string why = prepare(r);
	uint64_t s0[2], s1[2], s2[2];

	if (!why.empty())
		GTEST_SKIP() << why;
	start(r);
	if (!HasFatalFailure())
		join(r, 0);
	if (HasFatalFailure())
		return;
	sleep_until(monotonic() + 5);
	join(r, 1);
	if (HasFatalFailure())
		return;
	/* windows of whole runs from B's first: a scheduler that forgot
	 * usage between runs would swing, B getting it all every other run */
	sample(r, s0);
	const double t = monotonic();
	sleep_until(t + 4);
	sample(r, s1);
	sleep_until(t + 8);
	sample(r, s2);
	const double early = 1 - part_of_a(s0, s1);
	const double late = 1 - part_of_a(s1, s2);
	/* for the record of many runs */
	printf("split history: B %.3f in its first 4 s, %.3f in the next 4 s\n",
	    early, late);
	EXPECT_GT(early, 0.65);
	EXPECT_GT(late, 0.4);
	EXPECT_LT(late, 0.65);
	EXPECT_GT(early - late, 0.1);
	stop_and_check(r);
}

/* Shares of 3 and 1, both users starting together: A gets about 3/4. */
TEST(TulmdReal, SharesThreeToOne)
{
	static const Scenario sc = { "shares", 61003, &CPUACCT, &UNIFIED,
		"tulma 3\ntulmb 1\n" };
	Trial r(sc);
	const std::string why = prepare(r);
	uint64_t s0[2], s1[2];

	if (!why.empty())
		GTEST_SKIP() << why;
	start(r);
	if (!HasFatalFailure())
		join(r, 0);
	if (!HasFatalFailure())
		join(r, 1);
	if (HasFatalFailure())
		return;
	const double t = monotonic() + 1;
	sleep_until(t);
	sample(r, s0);
	sleep_until(t + 5);
	sample(r, s1);
	const double a = part_of_a(s0, s1);
	printf("split shares: A %.3f over 5 s\n", a);
	EXPECT_GT(a, 0.65);
	EXPECT_LT(a, 0.85);
	stop_and_check(r);
}

/*
 * The release as soon as the daemon made a user's group and moved its
 * process there, from each source of usage: the process goes back and the
 * groups go.
 */
TEST(TulmdReal, ReleaseRightAfterTheMove)
{
	static const Scenario cases[] = {
		{ "release, unified", 61005, &UNIFIED, &UNIFIED, "" },
		{ "release, cpuacct", 61005, &CPUACCT, &CPUACCT, "" },
	};
	std::string why_not;
	int ran = 0;

	for (const Scenario &sc : cases) {
		SCOPED_TRACE(sc.name);
		Trial r(sc);

		if (why_not = prepare(r); !why_not.empty())
			continue;
		ran++;
		start(r);
		if (!HasFatalFailure())
			join(r, 0);
		if (HasFatalFailure())
			return;
		stop_and_check(r);
	}
	if (ran == 0)
		GTEST_SKIP() << why_not;
}

} // namespace
