/*
 * limsim: the operator's tool for the simulated kernel.  It works on the
 * same sim root as the limits library, writes no journal line and ignores
 * kernel/faults.
 *
 * usage: limsim boot [--force]
 *        limsim halt
 *        limsim get [--initial] [FIELD...]
 *        limsim poke [--initial] FIELD=VALUE...
 *        limsim fail [CMD ERRNO | --clear]
 *        limsim log [--fields]
 */
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <type_traits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "lim_internal.h"
#include "lim_sim.h"
#include "liblim.h"

namespace {

const char DOMAIN[] = "TULM_liblim";

const char SAMPLE_LIMCONF[] =
    "# System configuration of the simulated kernel.\n"
    "accrue 60\n"
    "\n"
    "# flag NAME SLOT DEFAULT [WORD]\n"
    "flag flag.nologin 1 clear\n"
    "flag flag.rlimit 2 set\n"
    "flag flag.share 3 inherit\n"
    "flag flag.admin 4 group\n"
    "\n"
    "# attr NAME TYPE\n"
    "attr cpu.limit 1\n"
    "attr disk.limit 4\n";

[[noreturn]] void
usage(void)
{
	fputs(D_(DOMAIN, "usage: limsim boot [--force]\n"
	    "       limsim halt\n"
	    "       limsim get [--initial] [FIELD...]\n"
	    "       limsim poke [--initial] FIELD=VALUE...\n"
	    "       limsim fail [CMD ERRNO | --clear]\n"
	    "       limsim log [--fields]\n"), stderr);
	exit(2);
}

bool
exists(const char *rel)
{
	char *path = limSimPath(rel);
	struct stat st;
	bool found = lstat(path, &st) == 0;

	free(path);
	return found;
}

[[noreturn]] void
fail_errno(const char *rel, int e)
{
	char *path = limSimPath(rel);

	QuonError(1, "%s: %s", path, strerror(e));
	abort();
}

/*
 * All of rel, or null with *len 0 when there is no such file; any other
 * failure to read it ends the run.
 */
char *
read_if_there(const char *rel, size_t *len)
{
	char *text = limSimReadAll(rel, len);

	if (text == nullptr && errno != ENOENT)
		fail_errno(rel, errno);
	if (text == nullptr)
		*len = 0;
	return text;
}

/* The kernel's lock; failing to take it ends the run. */
int
lock_kernel(void)
{
	int lock = limSimLock();

	if (lock < 0)
		fail_errno(LIM_SIM_LOCK, errno);
	return lock;
}

/* Removes rel under the lock; an absent rel is no failure. */
void
remove_locked(const char *rel)
{
	int lock = lock_kernel();

	if (limSimRemove(rel) < 0)
		fail_errno(rel, errno);
	limSimUnlock(lock);
}

/* Makes the directories that hold rel. */
int
make_parents(const char *rel)
{
	std::string dir(rel, static_cast<size_t>(strrchr(rel, '/') - rel));

	return limSimMkdirs(dir.c_str());
}

/* The file of the current or the initial structure. */
const char *
structure_file(int initial)
{
	return initial ? LIM_SIM_INITIAL : LIM_SIM_LIMITS;
}

uint32_t
uid_of(const char *user)
{
	struct passwd *pw = getpwnam(user);

	return pw != nullptr ? pw->pw_uid : 0;
}

/* A plausible structure of a freshly booted kernel. */
KernelLimits
boot_structure(void)
{
	KernelLimits k{};
	const double usage_half_life = 2 * 3600.0;

	k.flags = LIM_FLAG_INSTALLED | LIM_FLAG_SHARE | LIM_FLAG_LIMITS;
	k.delta = 4;
	k.maxusers = 100;
	k.maxpri = 1.0e10;
	k.maxuserpri = 5.0e9;
	k.maxusage = 1.0e12;
	k.usage_decay = pow(0.5, k.delta / usage_half_life);
	k.usage_decay_tick = pow(0.5, 1.0 / (100 * usage_half_life));
	k.swtch_cost = 1;
	k.bio_cost = 10;
	k.tio_cost = 5;
	k.tick_cost = 2;
	/* half-lives of 10 s at nice 0 and 100 s at nice 19 */
	k.pri_decay_max = pow(0.5, 1.0 / 100);
	k.pri_decay_bias = 275;
	k.maxushare = 2.0;
	k.mingshare = 0.5;
	k.asyncnice = 0.1;
	k.lnode_count = 64;
	k.hz = 100;
	k.lost_uid = uid_of("tulmlost");
	k.idle_uid = uid_of("tulmidle");
	return k;
}

/*
 * Moves kernel/ aside whole, to a new name in the root that the caller
 * removes; null when there is no kernel/.  If it cannot be moved, nothing is
 * removed: the run ends there.
 */
char *
move_kernel_aside(void)
{
	char *kernel = limSimPath(LIM_SIM_KERNEL);
	char *aside = limSimPath(".kernel.XXXXXX");
	int e;

	if (!exists(LIM_SIM_KERNEL)) {
		free(kernel);
		free(aside);
		return nullptr;
	}
	/* the rename replaces the empty directory that holds the name */
	if (mkdtemp(aside) == nullptr)
		fail_errno("", errno);
	if (rename(kernel, aside) < 0) {
		e = errno;
		rmdir(aside);
		fail_errno(LIM_SIM_KERNEL, e);
	}
	free(kernel);
	return aside;
}

/* The sample configuration, the empty database and the initial structure. */
void
boot_afresh(KernelLimits *k)
{
	*k = boot_structure();
	if (limSimWriteFile(LIM_SIM_CONFIG, SAMPLE_LIMCONF,
		sizeof SAMPLE_LIMCONF - 1) < 0)
		fail_errno(LIM_SIM_CONFIG, errno);
	if (limSimWriteFile(LIM_SIM_TULMDB, "", 0) < 0)
		fail_errno(LIM_SIM_TULMDB, errno);
	if (limSimStore(1, k) < 0)
		fail_errno(LIM_SIM_INITIAL, errno);
}

/*
 * A root is booted while kernel/limits is there.  A halted one comes back
 * with its own initial structure, its journal and its faults; one without a
 * valid initial structure, like a fresh root, gets everything anew.
 */
int
cmd_boot(int argc, char **argv)
{
	bool force = argc == 2 && strcmp(argv[1], "--force") == 0;
	char *aside = nullptr;
	std::error_code ec;
	KernelLimits k;
	int lock;

	if (argc > 2 || (argc == 2 && !force))
		usage();
	if (!force && exists(LIM_SIM_LIMITS))
		QuonError(1, D_(DOMAIN, "%s is booted already; use "
		    "--force to boot it afresh"), limSimRoot());
	if (force)
		aside = move_kernel_aside();
	if (limSimMkdirs(LIM_SIM_KERNEL) < 0 || make_parents(LIM_SIM_CONFIG) < 0 ||
	    make_parents(LIM_SIM_TULMDB) < 0)
		fail_errno("", errno);
	lock = lock_kernel();
	if (limSimRemove(LIM_SIM_DATABASE) < 0)
		fail_errno(LIM_SIM_DATABASE, errno);
	if (limSimLoad(1, &k) < 0)
		boot_afresh(&k);
	if (limSimStore(0, &k) < 0)
		fail_errno(LIM_SIM_LIMITS, errno);
	limSimUnlock(lock);
	/* links in it are removed, never followed */
	if (aside != nullptr && std::filesystem::remove_all(aside, ec) ==
	    static_cast<std::uintmax_t>(-1))
		QuonError(1, D_(DOMAIN, "%s: the old kernel directory is left "
		    "there: %s"), aside, ec.message().c_str());
	free(aside);
	return 0;
}

/* A verb's run has the verb's words; halt needs only their count. */
int
cmd_halt(int argc, char **)
{
	if (argc != 1)
		usage();
	if (exists(LIM_SIM_KERNEL))
		remove_locked(LIM_SIM_LIMITS);
	return 0;
}

/* Takes --initial off the front of the operands. */
int
take_initial(int *argc, char ***argv)
{
	if (*argc > 1 && strcmp((*argv)[1], "--initial") == 0) {
		(*argv)++;
		(*argc)--;
		return 1;
	}
	return 0;
}

void
load(int initial, KernelLimits *k)
{
	const char *rel = structure_file(initial);

	if (limSimLoad(initial, k) < 0) {
		if (errno == ENOENT)
			QuonError(1, D_(DOMAIN, "%s: no such structure "
			    "(not booted, or halted)"), rel);
		fail_errno(rel, errno);
	}
}

const LimField *
field_or_die(const char *name)
{
	const LimField *f = limFieldByName(name);

	if (f == nullptr)
		QuonError(1, D_(DOMAIN, "unknown field '%s'"), name);
	return f;
}

/* Writes the low bytes of bits at p as a T. */
template <typename T>
void
store(unsigned char *p, unsigned long long bits)
{
	const T v = static_cast<T>(bits);

	memcpy(p, &v, sizeof v);
}

/* The T at p as get prints it: integers in decimal, doubles to 17 digits. */
template <typename T>
void
format(const unsigned char *p, char (&buf)[32])
{
	T v;

	memcpy(&v, p, sizeof v);
	if constexpr (std::is_floating_point_v<T>)
		snprintf(buf, sizeof buf, "%.17g", v);
	else
		*std::to_chars(buf, buf + sizeof buf - 1, v).ptr = '\0';
}

/*
 * What each kind of field is read and written as.  Integers are read in
 * decimal within the field's range, a "-" admitted so that "-0" is 0
 * whatever the field, and stored in the field's width; a double, without
 * a store, is read by strtod.
 */
constinit const struct FieldKind {
	LimFieldKind kind;
	LimIntRule range; /* base, admits, min, max */
	void (*store)(unsigned char *p, unsigned long long bits);
	void (*format)(const unsigned char *p, char (&buf)[32]);
} field_kinds[] = {
	{ LIM_U16, { 10, LIM_INT_MINUS, 0, UINT16_MAX }, store<uint16_t>,
	    format<uint16_t> },
	{ LIM_S16, { 10, LIM_INT_MINUS, INT16_MIN, INT16_MAX }, store<int16_t>,
	    format<int16_t> },
	{ LIM_U32, { 10, LIM_INT_MINUS, 0, UINT32_MAX }, store<uint32_t>,
	    format<uint32_t> },
	{ LIM_U64, { 10, LIM_INT_MINUS, 0, UINT64_MAX }, store<uint64_t>,
	    format<uint64_t> },
	{ LIM_F64, {},                                  nullptr,
	    format<double> },
};

/* The row of a kind; every kind has one. */
const FieldKind *
kind_of(LimFieldKind kind)
{
	for (const FieldKind &k : field_kinds)
		if (k.kind == kind)
			return &k;
	abort();
}

/* The value of field f of k as get prints it, in buf. */
const char *
format_field(const KernelLimits *k, const LimField *f, char (&buf)[32])
{
	kind_of(f->kind)->format(reinterpret_cast<const unsigned char *>(k) +
	    f->offset, buf);
	return buf;
}

void
print_field(const KernelLimits *k, const LimField *f)
{
	char buf[32];

	printf("%s = %s\n", f->name, format_field(k, f, buf));
}

int
cmd_get(int argc, char **argv)
{
	int initial = take_initial(&argc, &argv);
	KernelLimits k;

	for (int i = 1; i < argc; i++)
		field_or_die(argv[i]);
	load(initial, &k);
	if (argc == 1)
		for (const LimField *f = limFields; f->name != nullptr; f++)
			print_field(&k, f);
	for (int i = 1; i < argc; i++)
		print_field(&k, field_or_die(argv[i]));
	return 0;
}

/* Stores text into field f of k in the field's width; 0 or -1. */
int
poke_field(KernelLimits *k, const LimField *f, const char *text)
{
	auto *p = reinterpret_cast<unsigned char *>(k) + f->offset;
	const FieldKind *kind = kind_of(f->kind);
	unsigned long long bits;
	char *end;
	double d;

	if (kind->store != nullptr) {
		if (limScanInteger(text, &kind->range, &bits) < 0)
			return -1;
		kind->store(p, bits);
		return 0;
	}
	errno = 0;
	d = strtod(text, &end);
	if (end == text || *end != '\0')
		return -1;
	/* a subnormal, as get prints one, is a value; overflow or a text
	 * that rounds to zero is not */
	if (errno == ERANGE && (std::isinf(d) || d == 0))
		return -1;
	memcpy(p, &d, sizeof d);
	return 0;
}

int
cmd_poke(int argc, char **argv)
{
	int initial = take_initial(&argc, &argv);
	KernelLimits k;
	int lock;

	if (argc < 2)
		usage();
	/* every assignment is checked before the structure is touched */
	for (int i = 1; i < argc; i++) {
		char *eq = strchr(argv[i], '=');
		KernelLimits scratch{};
		if (eq == nullptr)
			QuonError(1, D_(DOMAIN, "'%s' is not FIELD=VALUE"),
			    argv[i]);
		*eq = '\0';
		if (poke_field(&scratch, field_or_die(argv[i]), eq + 1) < 0)
			QuonError(1, D_(DOMAIN, "value '%s' is out of the "
			    "range of field %s"), eq + 1, argv[i]);
	}
	load(initial, &k);
	lock = lock_kernel();
	load(initial, &k);
	for (int i = 1; i < argc; i++)
		poke_field(&k, limFieldByName(argv[i]),
		    argv[i] + strlen(argv[i]) + 1);
	if (limSimStore(initial, &k) < 0)
		fail_errno(structure_file(initial), errno);
	limSimUnlock(lock);
	return 0;
}

/*
 * Rewrites kernel/faults whole without the lines of call, as the kernel
 * reads them, adding line.  The caller holds the lock.
 */
void
rewrite_faults(const char *call, const std::string &line)
{
	size_t len = 0;
	char *text = read_if_there(LIM_SIM_FAULTS, &len);
	std::string out;

	for (const char *l = text, *next; l < text + len; l = next) {
		LimFault f;
		next = limFaultLine(l, text + len, &f);
		if (limFaultIs(&f, call))
			continue;
		out.append(l, next);
		if (out.back() != '\n')
			out += '\n';
	}
	free(text);
	out += line;
	if (limSimWriteFile(LIM_SIM_FAULTS, out.data(), out.size()) < 0)
		fail_errno(LIM_SIM_FAULTS, errno);
}

/* The call that a line of kernel/faults names, or null. */
const LimCall *
call_of(const LimFault *f)
{
	for (const LimCall *c = limCalls; c->name != nullptr; c++)
		if (limFaultIs(f, c->name))
			return c;
	return nullptr;
}

/*
 * The faults in force, in the order of the file and as the kernel takes
 * them: the first line of each call, when it names a known errno.
 */
void
list_faults(void)
{
	size_t len = 0;
	char *text = read_if_there(LIM_SIM_FAULTS, &len);
	std::vector<const LimCall *> listed;

	for (const char *l = text; l < text + len;) {
		LimFault f;
		l = limFaultLine(l, text + len, &f);
		const LimCall *c = call_of(&f);
		if (c == nullptr || std::find(listed.begin(), listed.end(), c) !=
		    listed.end())
			continue;
		listed.push_back(c);
		if (f.value == 0)
			continue;
		printf("%s ", c->name);
		fwrite(f.err, 1, f.err_len, stdout);
		putchar('\n');
	}
	free(text);
}

/* The names of the calls that can fail: "116, 124, ..., config". */
std::string
call_names(void)
{
	std::string names;

	for (const LimCall *c = limCalls; c->name != nullptr; c++)
		names += (c == limCalls ? "" : ", ") + std::string(c->name);
	return names;
}

int
cmd_fail(int argc, char **argv)
{
	const LimCall *call;
	int lock;

	if (argc == 1) {
		list_faults();
		return 0;
	}
	if (argc == 2 && strcmp(argv[1], "--clear") == 0) {
		remove_locked(LIM_SIM_FAULTS);
		return 0;
	}
	if (argc != 3)
		usage();
	if ((call = limCallByName(argv[1])) == nullptr)
		QuonError(1, D_(DOMAIN, "'%s' is not a call that can fail (%s)"),
		    argv[1], call_names().c_str());
	if (limErrnoByName(argv[2]) == 0)
		QuonError(1, D_(DOMAIN, "unknown errno '%s'"), argv[2]);
	if (!exists(LIM_SIM_KERNEL))
		fail_errno(LIM_SIM_KERNEL, ENOENT);
	lock = lock_kernel();
	rewrite_faults(call->name, std::string(call->name) + ' ' + argv[2] +
	    '\n');
	limSimUnlock(lock);
	return 0;
}

/* A 124 line's 360 bytes from their hex digits; 0 or -1. */
int
from_hex(std::string_view hex, KernelLimits *k)
{
	static const char digits[] = "0123456789abcdef";
	unsigned char bytes[KERNEL_LIMITS_SIZE];

	if (hex.size() != 2 * sizeof bytes)
		return -1;
	for (size_t i = 0; i < sizeof bytes; i++) {
		unsigned v = 0;
		for (char c : hex.substr(2 * i, 2)) {
			const char *d = static_cast<const char *>(
			    memchr(digits, c, 16));
			if (d == nullptr)
				return -1;
			v = v << 4 | static_cast<unsigned>(d - digits);
		}
		bytes[i] = static_cast<unsigned char>(v);
	}
	limFromKernel(bytes, k);
	return 0;
}

/*
 * The replay of the journal for log --fields: each row takes the calls of
 * one command, applies the line to the structure as the calls before it
 * left it, and says whether it printed the line itself.  A line it cannot
 * read is printed as it is and applies nothing.
 */
bool
replay_structure(KernelLimits *k, std::string_view arg)
{
	KernelLimits next;
	std::string shown;

	if (from_hex(arg, &next) < 0)
		return false;
	for (const LimField *f = limFields; f->name != nullptr; f++) {
		char was[32], now[32];
		if (strcmp(format_field(k, f, was),
			format_field(&next, f, now)) == 0)
			continue;
		if (!shown.empty())
			shown += ", ";
		shown += std::string(f->name) + " " + was + " -> " + now;
	}
	if (shown.empty())
		shown = D_(DOMAIN, "no field changed");
	printf("124 %s\n", shown.c_str());
	*k = next;
	return true;
}

/* The uid of a 130 or 135 line into *uid, when it is one. */
bool
replay_uid(std::string_view arg, uint32_t *uid)
{
	std::string text(arg);
	unsigned long long bits;

	if (text.find('\0') == std::string::npos &&
	    limScanInteger(text.c_str(), &kind_of(LIM_U32)->range,
		&bits) == 0)
		*uid = static_cast<uint32_t>(bits);
	return false;
}

bool
replay_idle(KernelLimits *k, std::string_view arg)
{
	return replay_uid(arg, &k->idle_uid);
}

bool
replay_lost(KernelLimits *k, std::string_view arg)
{
	return replay_uid(arg, &k->lost_uid);
}

bool
replay_database(KernelLimits *k, std::string_view arg)
{
	if (arg == "-")
		k->flags &= ~uint32_t{ LIM_FLAG_FILEOPEN };
	else
		k->flags |= LIM_FLAG_FILEOPEN;
	return false;
}

const struct Replayed {
	std::string_view prefix;
	bool (*apply)(KernelLimits *k, std::string_view arg);
} replayed[] = {
/*	  prefix  apply */
	{ "116 ", replay_database },
	{ "124 ", replay_structure },
	{ "130 ", replay_idle },
	{ "135 ", replay_lost },
};

/* Each line of the journal, a 124 as the fields it changed. */
void
log_fields(void)
{
	size_t len = 0;
	char *text = read_if_there(LIM_SIM_CALLS, &len);
	KernelLimits k{};

	if (text == nullptr)
		return;
	std::string_view rest(text, len);
	/* before the first call: the initial structure, else all zero */
	if (limSimLoad(1, &k) < 0)
		k = KernelLimits{};
	while (!rest.empty()) {
		std::string_view line = rest.substr(0, rest.find('\n'));
		bool printed = false;

		rest.remove_prefix(std::min(rest.size(), line.size() + 1));
		for (const Replayed &row : replayed)
			if (line.starts_with(row.prefix)) {
				printed = row.apply(&k,
				    line.substr(row.prefix.size()));
				break;
			}
		if (!printed) {
			fwrite(line.data(), 1, line.size(), stdout);
			putchar('\n');
		}
	}
	free(text);
}

int
cmd_log(int argc, char **argv)
{
	char *path;
	FILE *f;
	char buf[8192];
	size_t n;

	if (argc == 2 && strcmp(argv[1], "--fields") == 0) {
		log_fields();
		return 0;
	}
	if (argc != 1)
		usage();
	path = limSimPath(LIM_SIM_CALLS);
	if ((f = fopen(path, "r")) == nullptr) {
		free(path);
		if (errno == ENOENT)
			return 0;
		fail_errno(LIM_SIM_CALLS, errno);
	}
	while ((n = fread(buf, 1, sizeof buf, f)) > 0)
		fwrite(buf, 1, n, stdout);
	fclose(f);
	free(path);
	return 0;
}

const struct Verb {
	const char *name;
	int (*run)(int argc, char **argv);
} verbs[] = {
	{ "boot", cmd_boot },
	{ "halt", cmd_halt },
	{ "get",  cmd_get },
	{ "poke", cmd_poke },
	{ "fail", cmd_fail },
	{ "log",  cmd_log },
	{ nullptr, nullptr },
};

} // namespace

int
main(int argc, char **argv)
{
	const Verb *v = verbs;

	/* no word to name it by: limsim whatever it is run as, like its usage */
	limStartup(0, nullptr, DOMAIN, "limsim", true);
	if (argc < 2)
		usage();
	while (v->name != nullptr && strcmp(v->name, argv[1]) != 0)
		v++;
	if (v->name == nullptr)
		usage();
	v->run(argc - 1, argv + 1);
	return 0;
}
