/*
 * tulmd: the scheduling half of the kernel on Linux.  It divides the CPU
 * among users by their shares and decayed usage, rewriting each user's
 * control-group weight every delta seconds, and keeps the statistics of the
 * limits structure; or, asked for its status, prints the lnodes of its last
 * run.
 *
 * usage: tulmd [--once] [--uids FIRST-LAST]
 *        tulmd status [-j]
 */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pwd.h>
#include <string>
#include <string_view>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include "lim_internal.h"
#include "liblim.h"
#include "run.h"
#include "status.h"

namespace {

const char DOMAIN[] = "TULM_tulmd";

[[noreturn]] void
usage(FILE *to, int status)
{
	fputs(_("usage: tulmd [--once] [--uids FIRST-LAST]\n"
	    "       tulmd status [-j]\n"), to);
	exit(status);
}

/* "FIRST-LAST", both uids, FIRST not above LAST. */
bool
parse_uids(const char *text, CgOptions *opt)
{
	static constexpr LimIntRule uid = { 10, 0, 0, UINT32_MAX };
	const char *dash = strchr(text, '-');
	unsigned long long first, last;

	if (dash == nullptr)
		return false;
	std::string a(text, static_cast<size_t>(dash - text));
	if (limScanInteger(a.c_str(), &uid, &first) < 0 ||
	    limScanInteger(dash + 1, &uid, &last) < 0 || first > last)
		return false;
	opt->uid_min = static_cast<uint32_t>(first);
	opt->uid_max = static_cast<uint32_t>(last);
	return true;
}

/* The monotonic clock delta seconds from now. */
struct timespec
after(unsigned delta)
{
	struct timespec t;

	clock_gettime(CLOCK_MONOTONIC, &t);
	t.tv_sec += delta;
	return t;
}

/*
 * Waits until the time of the next run, or less when a signal ends the
 * wait.  Returns the signal that ended it, or 0 when the time has come.
 */
int
wait_until(const sigset_t *signals, const struct timespec &until)
{
	for (;;) {
		struct timespec now, left;
		clock_gettime(CLOCK_MONOTONIC, &now);
		left.tv_sec = until.tv_sec - now.tv_sec;
		left.tv_nsec = until.tv_nsec - now.tv_nsec;
		if (left.tv_nsec < 0) {
			left.tv_nsec += 1000000000;
			left.tv_sec--;
		}
		if (left.tv_sec < 0)
			return 0;
		int sig = sigtimedwait(signals, nullptr, &left);
		if (sig > 0)
			return sig;
		if (errno == EAGAIN)
			return 0;
	}
}

/*
 * The daemon: a run every delta seconds until SIGTERM or SIGINT, which end
 * the run in progress; SIGHUP reads the database again at once.
 */
int
serve(bool once, const CgOptions *opt)
{
	Daemon d{};
	CgOptions tree = *opt;
	sigset_t signals;

	sigemptyset(&signals);
	sigaddset(&signals, SIGHUP);
	sigaddset(&signals, SIGTERM);
	sigaddset(&signals, SIGINT);
	/* the signals wait for the end of a run: none cuts one short */
	sigprocmask(SIG_BLOCK, &signals, nullptr);
	/* a tree of many runs keeps what it read; one run reads all */
	tree.serving = !once;
	if (daemon_start(&d, &tree) < 0)
		return 2;
	daemon_run(&d, time(nullptr));
	if (once) {
		daemon_stop(&d, false);
		return 0;
	}
	sd_notify(0, "READY=1");
	/* a SIGHUP between two runs moves neither */
	for (struct timespec next = after(daemon_delta());;) {
		int sig = wait_until(&signals, next);
		if (sig == SIGHUP) {
			daemon_reread(&d);
			continue;
		}
		if (sig == SIGTERM || sig == SIGINT)
			break;
		daemon_run(&d, time(nullptr));
		next = after(daemon_delta());
	}
	sd_notify(0, "STOPPING=1");
	daemon_stop(&d, true);
	return 0;
}

} // namespace

int
main(int argc, char **argv)
{
	CgOptions opt;
	bool once = false;

	limStartup(argc, argv, DOMAIN, "tulmd", true);
	if (argc >= 2 && strcmp(argv[1], "status") == 0) {
		if (argc > 3 || (argc == 3 && strcmp(argv[2], "-j") != 0))
			usage(stderr, 1);
		return show_status(argc == 3);
	}
	/* --help and --version are a whole command line, as tulmadm's */
	if (argc == 2 && strcmp(argv[1], "--help") == 0)
		usage(stdout, 0);
	if (argc == 2 && strcmp(argv[1], "--version") == 0) {
		printf("tulmd %s\n", TULM_VERSION);
		return 0;
	}
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--once") == 0)
			once = true;
		else if (strcmp(argv[i], "--uids") == 0 && i + 1 < argc &&
		    parse_uids(argv[i + 1], &opt))
			i++;
		else
			usage(stderr, 1);
	}
	return serve(once, &opt);
}
