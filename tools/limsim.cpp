/*
 * limsim: the operator's tool for the simulated kernel.  It works on the
 * same sim root as the limits library, writes no journal line and ignores
 * kernel/faults.
 *
 * usage: limsim boot [--force]
 *        limsim halt
 *        limsim get [--initial] [FIELD...]
 *        limsim poke [--initial] FIELD=VALUE...
 *        limsim fail CMD ERRNO | limsim fail --clear
 *        limsim log
 */
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <dirent.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "lim_sim.h"
#include "liblim.h"

LIM_PROGRAM_GLOBALS;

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

/* Commands and pseudo-commands that kernel/faults may name. */
const char *const fault_calls[] = {
	"116", "124", "130", "135", "145", "load", "config", nullptr,
};

[[noreturn]] void
usage(void)
{
	fputs(D_(DOMAIN, "usage: limsim boot [--force]\n"
	    "       limsim halt\n"
	    "       limsim get [--initial] [FIELD...]\n"
	    "       limsim poke [--initial] FIELD=VALUE...\n"
	    "       limsim fail CMD ERRNO | limsim fail --clear\n"
	    "       limsim log\n"), stderr);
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

void
remove_kernel_dir(void)
{
	char *path = limSimPath("kernel");
	DIR *d = opendir(path);
	struct dirent *de;

	if (d == nullptr) {
		free(path);
		if (errno != ENOENT)
			fail_errno("kernel", errno);
		return;
	}
	while ((de = readdir(d)) != nullptr) {
		std::string rel = std::string("kernel/") + de->d_name;
		if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
			continue;
		if (limSimRemove(rel.c_str()) < 0)
			fail_errno(rel.c_str(), errno);
	}
	closedir(d);
	if (rmdir(path) < 0)
		fail_errno("kernel", errno);
	free(path);
}

int
cmd_boot(int argc, char **argv)
{
	bool force = argc == 2 && strcmp(argv[1], "--force") == 0;
	KernelLimits k = boot_structure();
	int lock;

	if (argc > 2 || (argc == 2 && !force))
		usage();
	if (exists("kernel") && !force)
		QuonError(1, D_(DOMAIN, "%s is booted already; use "
		    "--force to boot it afresh"), limSimRoot());
	if (force)
		remove_kernel_dir();
	if (limSimMkdirs("kernel") < 0 || limSimMkdirs("etc") < 0 ||
	    limSimMkdirs("var/tulm") < 0)
		fail_errno("", errno);
	if ((lock = limSimLock()) < 0)
		fail_errno("kernel/.lock", errno);
	if (limSimWriteFile("etc/limconf", SAMPLE_LIMCONF,
		sizeof SAMPLE_LIMCONF - 1) < 0)
		fail_errno("etc/limconf", errno);
	if (limSimWriteFile("var/tulm/tulmDB", "", 0) < 0)
		fail_errno("var/tulm/tulmDB", errno);
	if (limSimStore(1, &k) < 0)
		fail_errno("kernel/initial", errno);
	if (limSimStore(0, &k) < 0)
		fail_errno("kernel/limits", errno);
	limSimUnlock(lock);
	return 0;
}

int
cmd_halt(int argc, char **)
{
	int lock;

	if (argc != 1)
		usage();
	if (!exists("kernel"))
		return 0;
	if ((lock = limSimLock()) < 0)
		fail_errno("kernel/.lock", errno);
	if (limSimRemove("kernel/limits") < 0)
		fail_errno("kernel/limits", errno);
	limSimUnlock(lock);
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
	const char *rel = initial ? "kernel/initial" : "kernel/limits";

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

void
print_field(const KernelLimits *k, const LimField *f)
{
	auto *p = reinterpret_cast<const unsigned char *>(k) + f->offset;
	uint16_t u16;
	int16_t s16;
	uint32_t u32;
	uint64_t u64;
	double d;

	printf("%s = ", f->name);
	switch (f->kind) {
	case LIM_U16:
		memcpy(&u16, p, sizeof u16);
		printf("%u\n", unsigned{ u16 });
		break;
	case LIM_S16:
		memcpy(&s16, p, sizeof s16);
		printf("%d\n", int{ s16 });
		break;
	case LIM_U32:
		memcpy(&u32, p, sizeof u32);
		printf("%u\n", u32);
		break;
	case LIM_U64:
		memcpy(&u64, p, sizeof u64);
		printf("%llu\n", static_cast<unsigned long long>(u64));
		break;
	case LIM_F64:
		memcpy(&d, p, sizeof d);
		printf("%.17g\n", d);
		break;
	}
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

/* An integer from min to max written in decimal; 0 or -1. */
int
parse_integer(const char *text, long long min, unsigned long long max,
    unsigned long long *bits)
{
	char *end;

	errno = 0;
	if (*text == '-') {
		long long v = strtoll(text, &end, 10);
		if (text[1] < '0' || text[1] > '9' || *end != '\0' ||
		    errno != 0 || v < min)
			return -1;
		*bits = static_cast<unsigned long long>(v);
		return 0;
	}
	if (*text < '0' || *text > '9')
		return -1;
	unsigned long long v = strtoull(text, &end, 10);
	if (*end != '\0' || errno != 0 || v > max)
		return -1;
	*bits = v;
	return 0;
}

/* Stores text into field f of k in the field's width; 0 or -1. */
int
poke_field(KernelLimits *k, const LimField *f, const char *text)
{
	auto *p = reinterpret_cast<unsigned char *>(k) + f->offset;
	unsigned long long bits;
	char *end;
	double d;

	switch (f->kind) {
	case LIM_U16:
		if (parse_integer(text, 0, UINT16_MAX, &bits) < 0)
			return -1;
		*reinterpret_cast<uint16_t *>(p) = static_cast<uint16_t>(bits);
		return 0;
	case LIM_S16:
		if (parse_integer(text, INT16_MIN, INT16_MAX, &bits) < 0)
			return -1;
		*reinterpret_cast<int16_t *>(p) = static_cast<int16_t>(bits);
		return 0;
	case LIM_U32:
		if (parse_integer(text, 0, UINT32_MAX, &bits) < 0)
			return -1;
		*reinterpret_cast<uint32_t *>(p) = static_cast<uint32_t>(bits);
		return 0;
	case LIM_U64:
		if (parse_integer(text, 0, UINT64_MAX, &bits) < 0)
			return -1;
		*reinterpret_cast<uint64_t *>(p) = bits;
		return 0;
	case LIM_F64:
		errno = 0;
		d = strtod(text, &end);
		if (end == text || *end != '\0')
			return -1;
		/* a subnormal, as get prints one, is a value; overflow or a
		 * text that rounds to zero is not */
		if (errno == ERANGE && (std::isinf(d) || d == 0))
			return -1;
		*reinterpret_cast<double *>(p) = d;
		return 0;
	}
	return -1;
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
	if ((lock = limSimLock()) < 0)
		fail_errno("kernel/.lock", errno);
	load(initial, &k);
	for (int i = 1; i < argc; i++)
		poke_field(&k, limFieldByName(argv[i]),
		    argv[i] + strlen(argv[i]) + 1);
	if (limSimStore(initial, &k) < 0)
		fail_errno(initial ? "kernel/initial" : "kernel/limits", errno);
	limSimUnlock(lock);
	return 0;
}

/* Rewrites kernel/faults without the line of call, adding line if any. */
void
rewrite_faults(const char *call, const std::string &line)
{
	char buf[8192];
	ssize_t n = limSimReadFile("kernel/faults", buf, sizeof buf - 1);
	std::string out;

	if (n < 0 && errno != ENOENT)
		fail_errno("kernel/faults", errno);
	buf[n > 0 ? n : 0] = '\0';
	for (char *l = buf, *next; l != nullptr && *l != '\0'; l = next) {
		/* the CMD word as the kernel reads it: after blanks, before
		 * a blank or a comment */
		const char *word = l + strspn(l, " \t");
		size_t len = strcspn(word, " \t#\n");
		next = strchr(l, '\n');
		if (next != nullptr)
			*next++ = '\0';
		if (len == strlen(call) && strncmp(word, call, len) == 0)
			continue;
		out += l;
		out += '\n';
	}
	out += line;
	if (limSimWriteFile("kernel/faults", out.data(), out.size()) < 0)
		fail_errno("kernel/faults", errno);
}

int
cmd_fail(int argc, char **argv)
{
	const char *const *call = fault_calls;
	int lock;

	if (argc == 2 && strcmp(argv[1], "--clear") == 0) {
		if ((lock = limSimLock()) < 0)
			fail_errno("kernel/.lock", errno);
		if (limSimRemove("kernel/faults") < 0)
			fail_errno("kernel/faults", errno);
		limSimUnlock(lock);
		return 0;
	}
	if (argc != 3)
		usage();
	while (*call != nullptr && strcmp(*call, argv[1]) != 0)
		call++;
	if (*call == nullptr)
		QuonError(1, D_(DOMAIN, "'%s' is not a call that can "
		    "fail (116, 124, 130, 135, 145, load, config)"), argv[1]);
	if (limErrnoByName(argv[2]) == 0)
		QuonError(1, D_(DOMAIN, "unknown errno '%s'"), argv[2]);
	if (!exists("kernel"))
		fail_errno("kernel", ENOENT);
	if ((lock = limSimLock()) < 0)
		fail_errno("kernel/.lock", errno);
	rewrite_faults(*call, std::string(*call) + ' ' + argv[2] + '\n');
	limSimUnlock(lock);
	return 0;
}

int
cmd_log(int argc, char **)
{
	char *path;
	FILE *f;
	char buf[8192];
	size_t n;

	if (argc != 1)
		usage();
	path = limSimPath("kernel/calls");
	if ((f = fopen(path, "r")) == nullptr) {
		free(path);
		if (errno == ENOENT)
			return 0;
		fail_errno("kernel/calls", errno);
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
