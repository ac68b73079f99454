/*
 * The black-box test harness: a fresh sim root with its own password file
 * per test, the built commands run in it with a fixed environment, and what
 * they printed, their status and the kernel's journal.
 */
#ifndef TULM_TEST_SIM_H
#define TULM_TEST_SIM_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tulmtest {

struct Result {
	std::string out;
	std::string err;
	int status = -1;	/* exit status, or 128 + the signal */
	bool signaled = false;
};

/* Users of every sim root unless a test gives its own file. */
extern const char DEFAULT_PASSWD[];
extern const char DEFAULT_GROUP[];

/* Path of a built command: "tulmadm", "tulmd", "limsim" or "scanvals". */
std::string command(const std::string &name);

struct RunOptions {
	std::string input;		    /* standard input */
	std::vector<std::string> env;	    /* NAME=VALUE added or replaced */
	bool unprivileged = false;	    /* as uid and gid 65534 */
	bool empty_argv = false;	    /* execve with no argv[0] at all */
	/* argv[0] in place of the path; not with unprivileged or valgrind */
	const char *first_word = nullptr;
	/*
	 * Called with the command's pid once it started, before its output
	 * is read: for a command that runs until a signal ends it, which this
	 * must then send.  The output waits in the pipes meanwhile.
	 */
	std::function<void(pid_t)> during;
};

/*
 * A new directory below parent named after name that every user may enter,
 * removed with all it holds when it goes; "" (and a failure) when it could
 * not be made.
 */
struct TempDir {
	std::string path;

	explicit TempDir(const char *name, const char *parent = "/tmp");
	~TempDir();
	TempDir(const TempDir &) = delete;
	TempDir &operator=(const TempDir &) = delete;
};

struct SimRoot {
	TempDir dir;
	std::string root; /* dir's path */
	std::string passwd;	/* path of the password file */

	/*
	 * Boots a root with limsim; limconf, when given, replaces the
	 * sample configuration.
	 */
	explicit SimRoot(const char *limconf = nullptr,
	    const char *passwd_text = DEFAULT_PASSWD, bool boot = true);
	~SimRoot();
	SimRoot(const SimRoot &) = delete;
	SimRoot &operator=(const SimRoot &) = delete;

	/* argv[0] names a built command or is a path. */
	Result run(const std::vector<std::string> &argv,
	    const RunOptions &opt = {}) const;
	Result tulmadm(const std::vector<std::string> &args,
	    const RunOptions &opt = {}) const;
	Result limsim(const std::vector<std::string> &args) const;
	Result tulmd(const std::vector<std::string> &args,
	    const RunOptions &opt = {}) const;
	Result scanvals(const std::vector<std::string> &args,
	    const RunOptions &opt = {}) const;
	/* Runs every command line at the same time; each must succeed. */
	void run_all_at_once(const std::vector<std::vector<std::string>> &argvs)
	    const;

	std::string read(const std::string &rel) const; /* "" if absent */
	void write(const std::string &rel, const std::string &text) const;
	bool exists(const std::string &rel) const;
	/* The names in the directory rel that begin with prefix. */
	std::vector<std::string> names(const std::string &rel,
	    const std::string &prefix) const;
	/* tree_files of the root. */
	std::map<std::string, std::string> files() const;
	std::string journal() const { return read("kernel/calls"); }
	std::string limits() const { return read("kernel/limits"); }

	/* One field of the current structure as limsim prints it. */
	std::string get(const std::string &field) const;
	/* limsim poke, asserting success. */
	void poke(const std::vector<std::string> &assignments) const;
	/* limsim fail CMD ERRNO, asserting success. */
	void fail(const std::string &cmd, const std::string &err) const;
};

/*
 * Whether the built commands run under the memory checker, some hundred
 * times slower: loops that only make races likely run fewer rounds.
 */
bool under_memcheck(void);

/* Runs a command outside any sim root (same fixed environment). */
Result run_command(const std::vector<std::string> &argv,
    const std::vector<std::string> &env, const std::string &input = "",
    bool unprivileged = false);

/* The environment every run gets, for a root and a password file. */
std::vector<std::string> base_env(const std::string &root,
    const std::string &passwd);

/*
 * The harness's JSON viewer (json_view.py) over text, with python3: mode
 * "check", "keys", "fields" or "report" (see the script).  Status 1 when
 * the text is not one strict JSON value.
 */
Result json_view(const std::string &mode, const std::string &text);
/* The viewer as a shell command line, for scripts that a test runs. */
std::string json_view_command(const std::string &mode);
/*
 * Every entry below dir by its path: a file's mode and bytes, a
 * directory's mode, a link's target; for "nothing changed" checks.
 */
std::map<std::string, std::string> tree_files(const std::string &dir);

/* The whole of a file, "" if it cannot be read. */
std::string read_file(const std::string &path);
/* Writes text as the whole of the file at path, in place. */
void write_file(const std::string &path, const std::string &text);

/* Seconds on the monotonic clock, for the timing of runs. */
double monotonic(void);

/* Bytes as the journal writes them: two lower-case hex digits each. */
std::string hex(const std::string &bytes);

/* The lines of text without their newlines; a last line may lack one. */
std::vector<std::string> lines(const std::string &text);

/* The seed of a run's random cases: TULM_TEST_SEED, else a new one. */
uint64_t test_seed(void);
/* plain rounds, or checked under the memory checker, ten times slower. */
int rounds(int plain, int checked);

/* The usage text of tulmadm as run under that name. */
extern const char TULMADM_USAGE[];

} // namespace tulmtest

#endif
