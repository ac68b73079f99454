/*
 * The harness behind sim.h: temporary roots, spawning with pipes on all
 * three standard streams, and the fixed environment of every run.
 */
#include "sim.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace tulmtest {

const char DEFAULT_PASSWD[] =
    "root:x:0:0:root:/root:/bin/sh\n"
    "tulmidle:x:900:900:idle lnode:/:/bin/false\n"
    "tulmlost:x:901:901:lost lnode:/:/bin/false\n"
    "bob:x:1000:1000:Bob:/home/bob:/bin/sh\n"
    "alice:x:1001:1001:Alice:/home/alice:/bin/sh\n"
    "1234:x:2000:2000:digits only:/:/bin/sh\n"
    "nobody:x:65534:65534:nobody:/nonexistent:/bin/false\n";

const char DEFAULT_GROUP[] =
    "root:x:0:\n"
    "tulmidle:x:900:\n"
    "tulmlost:x:901:\n"
    "bob:x:1000:\n"
    "alice:x:1001:\n"
    "nogroup:x:65534:\n";

std::string
command(const std::string &name)
{
	if (name == "scanvals")
		return TULM_TEST_BINDIR "/" + name;
	return TULM_TEST_SBINDIR "/" + name;
}

void
write_file(const std::string &path, const std::string &text)
{
	FILE *f = fopen(path.c_str(), "w");

	ASSERT_NE(f, nullptr) << path << ": " << strerror(errno);
	fwrite(text.data(), 1, text.size(), f);
	fclose(f);
}

std::vector<std::string>
base_env(const std::string &root, const std::string &passwd)
{
	std::vector<std::string> env = {
		"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
		"HOME=" + root,
		"TULM_SIMROOT=" + root,
		"LC_ALL=C",
		/* a fixed zone that is not UTC, with summer time */
		"TZ=CET-1CEST,M3.5.0,M10.5.0/3",
		"LD_PRELOAD=" TULM_TEST_NSS_WRAPPER,
		"NSS_WRAPPER_PASSWD=" + passwd,
		"NSS_WRAPPER_GROUP=" + passwd + ".group",
		/* nss_wrapper is preloaded ahead of the sanitizer runtime */
		"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
		"UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1",
	};
	return env;
}

static void
set_env(std::vector<std::string> *env, const std::string &var)
{
	std::string name = var.substr(0, var.find('='));

	for (auto &e : *env)
		if (e.compare(0, name.size() + 1, name + "=") == 0) {
			e = var;
			return;
		}
	env->push_back(var);
}

/* Reads both pipes to their end while feeding the input. */
static void
pump(int in, int out, int err, const std::string &input, Result *r)
{
	size_t sent = 0;
	struct pollfd fds[3] = { { out, POLLIN, 0 }, { err, POLLIN, 0 },
		{ in, POLLOUT, 0 } };
	int open_fds = 3;

	if (input.empty()) {
		close(in);
		fds[2].fd = -1;
		open_fds--;
	}
	while (open_fds > 0) {
		if (poll(fds, 3, 60000) <= 0)
			break;
		for (int i = 0; i < 2; i++) {
			char buf[65536];
			if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
				continue;
			ssize_t n = read(fds[i].fd, buf, sizeof buf);
			if (n <= 0) {
				close(fds[i].fd);
				fds[i].fd = -1;
				open_fds--;
			} else
				(i == 0 ? r->out : r->err).append(buf,
				    static_cast<size_t>(n));
		}
		if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR))) {
			ssize_t n = write(in, input.data() + sent,
			    input.size() - sent);
			if (n > 0)
				sent += static_cast<size_t>(n);
			if (n <= 0 || sent == input.size()) {
				close(in);
				fds[2].fd = -1;
				open_fds--;
			}
		}
	}
	for (auto &f : fds)
		if (f.fd >= 0)
			close(f.fd);
}

/*
 * A copy of a built command that any user can reach, for the runs as
 * another user: the checkout may lie below directories that only its owner
 * may enter.  Beside it, as in the build tree, the shared libraries that
 * its $ORIGIN run path finds and the catalogues.  One copy per command and
 * test process, removed at its exit.
 */
static std::string
reachable(const std::string &name)
{
	namespace fs = std::filesystem;
	static const TempDir stage("tulm-stage");
	static bool staged;
	const fs::path build = TULM_TEST_BUILD_DIR;
	const fs::path from = command(name);
	std::error_code ec;

	if (stage.path.empty())
		return from;
	if (!staged) {
		staged = true;
		fs::create_directories(stage.path + "/lib");
		for (const auto &e : fs::directory_iterator(build / "lib", ec))
			if (e.path().filename().string().find(".so") !=
			    std::string::npos)
				fs::copy(e.path(), stage.path + "/lib", ec);
		fs::create_directories(stage.path + "/share/locale");
		fs::copy(build / "share/locale", stage.path + "/share/locale",
		    fs::copy_options::recursive, ec);
	}
	fs::path to = stage.path / from.lexically_relative(build);
	if (!fs::exists(to)) {
		fs::create_directories(to.parent_path());
		if (!fs::copy_file(from, to, ec))
			ADD_FAILURE() << "stage " << from << ": " << ec.message();
	}
	return to;
}

/*
 * Takes out of a checked run's standard error the checker's own notes,
 * "--PID-- ..." lines: a system call it does not know yet (openat2, which
 * the library falls back from) is no error of the command.
 */
static void
drop_checker_notes(std::string *err)
{
	std::string kept;
	size_t at = 0;

	while (at < err->size()) {
		size_t end = err->find('\n', at);
		end = end == std::string::npos ? err->size() : end + 1;
		std::string line = err->substr(at, end - at);
		size_t digits = line.find_first_not_of("0123456789", 2);
		if (!(line.starts_with("--") && digits > 2 &&
		    digits != std::string::npos &&
		    line.compare(digits, 3, "-- ") == 0))
			kept += line;
		at = end;
	}
	*err = kept;
}

/*
 * Starts argv (a built command's name or a path) with env and the input,
 * user and argument vector that opt says, and collects what it printed.
 */
static Result
spawn(const std::vector<std::string> &argv,
    const std::vector<std::string> &env, const RunOptions &opt)
{
	std::vector<std::string> args;
	std::vector<char *> cargv, cenv;
	bool built = argv[0].find('/') == std::string::npos;
	int pin[2], pout[2], perr[2];
	posix_spawn_file_actions_t fa;
	Result r;
	pid_t pid;
	int st;

	if (opt.unprivileged)
		args = { "/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
			"--clear-groups", "--" };
	/* the memory-checker run checks every built command it starts */
	bool checked = under_memcheck() && built && !opt.empty_argv &&
	    opt.first_word == nullptr;
	if (checked)
		args.insert(args.end(), { TULM_TEST_VALGRIND, "--quiet",
		    "--error-exitcode=99", "--leak-check=full",
		    "--show-leak-kinds=definite",
		    "--errors-for-leak-kinds=definite" });
	args.push_back(!built ? argv[0] :
	    opt.unprivileged ? reachable(argv[0]) : command(argv[0]));
	args.insert(args.end(), argv.begin() + 1, argv.end());
	for (auto &a : args)
		cargv.push_back(const_cast<char *>(a.c_str()));
	if (opt.empty_argv)
		cargv.resize(1); /* the path alone, for posix_spawn */
	cargv.push_back(nullptr);
	const char *path = cargv[0];
	if (opt.first_word != nullptr)
		cargv[0] = const_cast<char *>(opt.first_word);
	for (auto &e : env)
		cenv.push_back(const_cast<char *>(e.c_str()));
	cenv.push_back(nullptr);

	if (pipe2(pin, O_CLOEXEC) < 0 || pipe2(pout, O_CLOEXEC) < 0 ||
	    pipe2(perr, O_CLOEXEC) < 0) {
		ADD_FAILURE() << "pipe: " << strerror(errno);
		return r;
	}
	signal(SIGPIPE, SIG_IGN);
	posix_spawn_file_actions_init(&fa);
	posix_spawn_file_actions_adddup2(&fa, pin[0], 0);
	posix_spawn_file_actions_adddup2(&fa, pout[1], 1);
	posix_spawn_file_actions_adddup2(&fa, perr[1], 2);
	int rc = posix_spawn(&pid, path, &fa, nullptr,
	    cargv.data() + (opt.empty_argv ? 1 : 0), cenv.data());
	posix_spawn_file_actions_destroy(&fa);
	close(pin[0]);
	close(pout[1]);
	close(perr[1]);
	if (rc != 0) {
		ADD_FAILURE() << "spawn " << path << ": " << strerror(rc);
		close(pin[1]);
		close(pout[0]);
		close(perr[0]);
		return r;
	}
	if (opt.during)
		opt.during(pid);
	pump(pin[1], pout[0], perr[0], opt.input, &r);
	if (checked)
		drop_checker_notes(&r.err);
	while (waitpid(pid, &st, 0) < 0 && errno == EINTR)
		;
	if (WIFSIGNALED(st)) {
		r.signaled = true;
		r.status = 128 + WTERMSIG(st);
	} else
		r.status = WEXITSTATUS(st);
	return r;
}

bool
under_memcheck(void)
{
	const char *memcheck = getenv("TULM_TEST_MEMCHECK");

	return memcheck != nullptr && *memcheck != '\0';
}

double
monotonic(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<double>(ts.tv_sec) +
	    static_cast<double>(ts.tv_nsec) / 1e9;
}

Result
run_command(const std::vector<std::string> &argv,
    const std::vector<std::string> &env, const std::string &input,
    bool unprivileged)
{
	RunOptions opt;

	opt.input = input;
	opt.unprivileged = unprivileged;
	return spawn(argv, env, opt);
}

TempDir::TempDir(const char *name, const char *parent)
{
	std::string tmpl = std::string(parent) + "/" + name + ".XXXXXX";

	if (mkdtemp(tmpl.data()) == nullptr) {
		ADD_FAILURE() << "mkdtemp: " << strerror(errno);
		return;
	}
	path = tmpl;
	if (chmod(path.c_str(), 0755) != 0)
		ADD_FAILURE() << "chmod " << path << ": " << strerror(errno);
}

TempDir::~TempDir()
{
	std::error_code ec;

	if (!path.empty())
		std::filesystem::remove_all(path, ec);
}

SimRoot::SimRoot(const char *limconf, const char *passwd_text, bool boot)
    : dir("tulm-test"), root(dir.path)
{
	if (root.empty())
		return;
	passwd = root + ".passwd";
	write_file(passwd, passwd_text);
	write_file(passwd + ".group", DEFAULT_GROUP);
	if (!boot)
		return;
	Result r = limsim({ "boot" });
	EXPECT_EQ(r.status, 0) << r.err;
	if (limconf != nullptr)
		write("etc/limconf", limconf);
}

SimRoot::~SimRoot()
{
	if (root.empty())
		return;
	unlink(passwd.c_str());
	unlink((passwd + ".group").c_str());
}

Result
SimRoot::run(const std::vector<std::string> &argv, const RunOptions &opt) const
{
	std::vector<std::string> env = base_env(root, passwd);

	for (auto &e : opt.env)
		set_env(&env, e);
	return spawn(argv, env, opt);
}

/* The command's name followed by its arguments. */
static std::vector<std::string>
named(const char *name, const std::vector<std::string> &args)
{
	std::vector<std::string> argv = { name };

	argv.insert(argv.end(), args.begin(), args.end());
	return argv;
}

Result
SimRoot::tulmadm(const std::vector<std::string> &args,
    const RunOptions &opt) const
{
	return run(named("tulmadm", args), opt);
}

Result
SimRoot::limsim(const std::vector<std::string> &args) const
{
	return run(named("limsim", args));
}

Result
SimRoot::tulmd(const std::vector<std::string> &args,
    const RunOptions &opt) const
{
	return run(named("tulmd", args), opt);
}

Result
SimRoot::scanvals(const std::vector<std::string> &args,
    const RunOptions &opt) const
{
	return run(named("scanvals", args), opt);
}

void
SimRoot::run_all_at_once(const std::vector<std::vector<std::string>> &argvs)
    const
{
	std::vector<pid_t> pids;

	for (const auto &argv : argvs) {
		pid_t pid = fork();
		ASSERT_GE(pid, 0) << strerror(errno);
		if (pid == 0)
			_exit(run(argv).status);
		pids.push_back(pid);
	}
	for (pid_t pid : pids) {
		int st;
		ASSERT_EQ(waitpid(pid, &st, 0), pid);
		EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
	}
}

Result
json_view(const std::string &mode, const std::string &text)
{
	RunOptions opt;

	opt.input = text;
	return spawn({ TULM_TEST_PYTHON3, TULM_TEST_JSON_VIEW, mode },
	    { "PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8" }, opt);
}

std::string
json_view_command(const std::string &mode)
{
	return "'" TULM_TEST_PYTHON3 "' '" TULM_TEST_JSON_VIEW "' " + mode;
}

std::string
hex(const std::string &bytes)
{
	static const char digits[] = "0123456789abcdef";
	std::string text;

	for (char c : bytes) {
		auto b = static_cast<unsigned char>(c);
		text += digits[b >> 4];
		text += digits[b & 15];
	}
	return text;
}

uint64_t
test_seed(void)
{
	const char *s = getenv("TULM_TEST_SEED");

	return s != nullptr ? strtoull(s, nullptr, 0) : std::random_device{}();
}

int
rounds(int plain, int checked)
{
	return getenv("TULM_TEST_MEMCHECK") != nullptr ? checked : plain;
}

std::vector<std::string>
lines(const std::string &text)
{
	std::vector<std::string> v;
	size_t at = 0;

	while (at < text.size()) {
		size_t nl = text.find('\n', at);
		if (nl == std::string::npos)
			nl = text.size();
		v.push_back(text.substr(at, nl - at));
		at = nl + 1;
	}
	return v;
}

std::string
read_file(const std::string &path)
{
	std::string text;
	FILE *f = fopen(path.c_str(), "r");
	char buf[65536];
	size_t n;

	if (f == nullptr)
		return text;
	while ((n = fread(buf, 1, sizeof buf, f)) > 0)
		text.append(buf, n);
	fclose(f);
	return text;
}

std::string
SimRoot::read(const std::string &rel) const
{
	return read_file(root + "/" + rel);
}

void
SimRoot::write(const std::string &rel, const std::string &text) const
{
	write_file(root + "/" + rel, text);
}

bool
SimRoot::exists(const std::string &rel) const
{
	struct stat st;

	return lstat((root + "/" + rel).c_str(), &st) == 0;
}

std::vector<std::string>
SimRoot::names(const std::string &rel, const std::string &prefix) const
{
	std::vector<std::string> found;
	DIR *d = opendir((root + "/" + rel).c_str());

	while (struct dirent *de = d != nullptr ? readdir(d) : nullptr)
		if (strncmp(de->d_name, prefix.c_str(), prefix.size()) == 0)
			found.push_back(de->d_name);
	if (d != nullptr)
		closedir(d);
	return found;
}

std::map<std::string, std::string>
tree_files(const std::string &dir)
{
	namespace fs = std::filesystem;
	std::map<std::string, std::string> found;
	std::error_code ec;

	for (auto it = fs::recursive_directory_iterator(dir, ec);
	     it != fs::recursive_directory_iterator(); it.increment(ec)) {
		std::string rel = it->path().lexically_relative(dir).string();
		struct stat st;
		char mode[16];

		if (lstat(it->path().c_str(), &st) != 0)
			continue;
		snprintf(mode, sizeof mode, "%04o ",
		    static_cast<unsigned>(st.st_mode & 07777));
		if (S_ISLNK(st.st_mode))
			found[rel] = "link " + fs::read_symlink(it->path(), ec)
			    .string();
		else if (S_ISDIR(st.st_mode))
			found[rel] = std::string("dir ") + mode;
		else
			found[rel] = std::string("file ") + mode +
			    read_file(it->path().string());
	}
	return found;
}

std::map<std::string, std::string>
SimRoot::files() const
{
	return tree_files(root);
}

std::string
SimRoot::get(const std::string &field) const
{
	Result r = limsim({ "get", field });
	std::string prefix = field + " = ";

	EXPECT_EQ(r.status, 0) << r.err;
	if (r.out.compare(0, prefix.size(), prefix) != 0 || r.out.empty())
		return "";
	return r.out.substr(prefix.size(), r.out.size() - prefix.size() - 1);
}

void
SimRoot::poke(const std::vector<std::string> &assignments) const
{
	std::vector<std::string> args = { "poke" };

	args.insert(args.end(), assignments.begin(), assignments.end());
	Result r = limsim(args);
	EXPECT_EQ(r.status, 0) << r.err;
}

void
SimRoot::fail(const std::string &cmd, const std::string &err) const
{
	Result r = limsim({ "fail", cmd, err });
	EXPECT_EQ(r.status, 0) << r.err;
}

const char TULMADM_USAGE[] =
    "Usage:\n"
    "\ttulmadm\n"
    "\ttulmadm show [-d|-i] mode\n"
    "\ttulmadm show [-v|-V level] [-d|-i]\n"
    "\ttulmadm set [-v|-V level] -d\n"
    "\ttulmadm set [-v|-V level] [-d] [-f filename] mode[={y|n}]:...\n"
    "\ttulmadm set [-v|-V level] [-d] parameter[=value]:...\n"
    "Modes:\n"
    "\tshare, limits, fileopen, adjgroups, limshare\n"
    "Parameters:\n"
    "\tdelta, maxpri, maxuserpri, maxusage, usagedecay\n"
    "\tpridecay, maxushare, asyncnice, lost, idle\n";

} // namespace tulmtest
