/*
 * limsim: the operator's tool for the simulated kernel.  It works on the
 * same sim root as the limits library, makes no call (its changes of the
 * current structure are marked beside the journal, never in it) and ignores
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

[[noreturn]] void
fail_errno(const char *rel, int e)
{
	char *path = limSimPath(rel);

	QuonError(1, "%s: %s", path, strerror(e));
	abort();
}

[[noreturn]] void
fail_kernel_errno(const char *name, int e)
{
	char *path = limSimKernelPath(name);

	QuonError(1, "%s: %s", path, strerror(e));
	abort();
}

/*
 * All of the kernel's file name, or null with *len 0 when there is no such
 * file; any other failure to read it ends the run.
 */
char *
read_if_there(const LimKernel *k, const char *name, size_t *len)
{
	char *text = limSimReadAllAt(k->dir, name, len);

	if (text == nullptr && errno != ENOENT)
		fail_kernel_errno(name, errno);
	if (text == nullptr)
		*len = 0;
	return text;
}

/* The kernel under its exclusive lock; failing to take it ends the run. */
void
lock_kernel(LimKernel *k)
{
	if (limSimLock(k, true) < 0)
		fail_kernel_errno(LIM_KERNEL_LOCK, errno);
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
	const char *what;
	int rc;

	if (argc > 2 || (argc == 2 && !force))
		usage();
	rc = limSimBoot(force, 100, &what);
	if (rc == 1)
		QuonError(1, D_(DOMAIN, "%s is booted already; use "
		    "--force to boot it afresh"), limSimRoot());
	if (rc == 2) {
		char *aside = limSimPath(what);
		QuonError(1, D_(DOMAIN, "%s: the old kernel directory is left "
		    "there: %s"), aside, strerror(errno));
	}
	if (rc < 0)
		fail_errno(what, errno);
	return 0;
}

/* A verb's run has the verb's words; halt needs only their count. */
int
cmd_halt(int argc, char **)
{
	int root = limSimRootFd();
	LimKernel k;

	if (argc != 1)
		usage();
	if (root < 0 || !limSimExistsAt(root, LIM_SIM_KERNEL))
		return 0;
	lock_kernel(&k);
	if (limSimRemoveAt(k.dir, LIM_KERNEL_LIMITS) < 0)
		fail_kernel_errno(LIM_KERNEL_LIMITS, errno);
	limSimUnlock(&k);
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

/* Loads a structure of the kernel k holds; failing ends the run. */
void
load(const LimKernel *k, int initial, KernelLimits *s)
{
	const char *name = limSimStructureFile(initial);
	std::string rel = std::string(LIM_SIM_KERNEL) + '/' + name;

	if (k->dir < 0 || limSimLoad(k, initial, s) < 0) {
		if (k->dir < 0 || errno == ENOENT)
			QuonError(1, D_(DOMAIN, "%s: no such structure "
			    "(not booted, or halted)"), rel.c_str());
		fail_kernel_errno(name, errno);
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
	LimKernel kernel;

	for (int i = 1; i < argc; i++)
		field_or_die(argv[i]);
	/* only a kernel/ that is not there is one not booted */
	if (limSimLock(&kernel, false) < 0) {
		if (errno != ENOENT)
			fail_errno(LIM_SIM_KERNEL, errno);
		kernel.dir = -1;
	}
	load(&kernel, initial, &k);
	limSimUnlock(&kernel);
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
	LimKernel kernel;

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
	if (limSimLock(&kernel, true) < 0 && errno != ENOENT)
		fail_kernel_errno(LIM_KERNEL_LOCK, errno);
	load(&kernel, initial, &k);
	for (int i = 1; i < argc; i++)
		poke_field(&k, limFieldByName(argv[i]),
		    argv[i] + strlen(argv[i]) + 1);
	if ((initial ? limSimStore(&kernel, 1, &k) :
	    limSimStoreMarked(&kernel, &k)) < 0)
		fail_kernel_errno(limSimStructureFile(initial), errno);
	limSimUnlock(&kernel);
	return 0;
}

/*
 * Rewrites kernel/faults whole without the lines of call, as the kernel
 * reads them, adding line.  The caller holds the lock.
 */
void
rewrite_faults(const LimKernel *k, const char *call, const std::string &line)
{
	size_t len = 0;
	char *text = read_if_there(k, LIM_KERNEL_FAULTS, &len);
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
	if (limSimWriteFileAt(k->dir, LIM_KERNEL_FAULTS, out.data(),
	    out.size()) < 0)
		fail_kernel_errno(LIM_KERNEL_FAULTS, errno);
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
	LimKernel k;
	char *text = nullptr;
	std::vector<const LimCall *> listed;

	if (limSimLock(&k, false) == 0) {
		text = read_if_there(&k, LIM_KERNEL_FAULTS, &len);
		limSimUnlock(&k);
	}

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
	LimKernel k;

	if (argc == 1) {
		list_faults();
		return 0;
	}
	if (argc == 2 && strcmp(argv[1], "--clear") == 0) {
		lock_kernel(&k);
		if (limSimRemoveAt(k.dir, LIM_KERNEL_FAULTS) < 0)
			fail_kernel_errno(LIM_KERNEL_FAULTS, errno);
		limSimUnlock(&k);
		return 0;
	}
	if (argc != 3)
		usage();
	if ((call = limCallByName(argv[1])) == nullptr)
		QuonError(1, D_(DOMAIN, "'%s' is not a call that can fail (%s)"),
		    argv[1], call_names().c_str());
	if (limErrnoByName(argv[2]) == 0)
		QuonError(1, D_(DOMAIN, "unknown errno '%s'"), argv[2]);
	if (limSimLock(&k, true) < 0)
		fail_errno(LIM_SIM_KERNEL, errno);
	rewrite_faults(&k, call->name, std::string(call->name) + ' ' +
	    argv[2] + '\n');
	limSimUnlock(&k);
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
	limSimSetFileopen(k, arg != "-");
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

/*
 * The kernel for reading its journal: locked as a writer where the caller
 * may write it, so that what a killed writer left is settled first, else
 * as a reader; false when there is no kernel.
 */
bool
journal_kernel(LimKernel *k)
{
	return limSimLock(k, true) == 0 || limSimLock(k, false) == 0;
}

/* The marks "OFFSET HEX" of changes made outside any call, in order. */
struct Mark {
	unsigned long long offset;
	std::string_view hex;
};

std::vector<Mark>
read_marks(std::string_view text)
{
	std::vector<Mark> marks;

	while (!text.empty()) {
		std::string_view line = text.substr(0, text.find('\n'));
		size_t space = line.find(' ');
		Mark m{};

		text.remove_prefix(std::min(text.size(), line.size() + 1));
		if (space == std::string_view::npos)
			continue;
		auto r = std::from_chars(line.data(), line.data() + space,
		    m.offset);
		if (r.ec != std::errc() || r.ptr != line.data() + space)
			continue;
		m.hex = line.substr(space + 1);
		marks.push_back(m);
	}
	return marks;
}

/*
 * The journal's length when the scheduler took the statistics as its own
 * (its state's first line says "since=LENGTH"), or -1 while it has not.
 */
long long
scheduler_since(const LimKernel *kernel)
{
	/* the first line alone, of a state of thousands of lines */
	char text[256];
	int fd = limSimOpenFile(kernel->dir, LIM_KERNEL_SCHED, O_RDONLY);
	ssize_t len = fd >= 0 ? read(fd, text, sizeof text) : 0;
	std::string_view first(text, len > 0 ? static_cast<size_t>(len) : 0);
	long long since = -1;

	if (fd >= 0)
		close(fd);
	first = first.substr(0, first.find('\n'));
	size_t at = first.find(" since=");
	if (at != std::string_view::npos) {
		first.remove_prefix(at + 7);
		auto r = std::from_chars(first.data(), first.data() +
		    first.size(), since);
		if (r.ec != std::errc())
			since = -1;
	}
	return since;
}

/*
 * Each line of the journal, a 124 as the fields it changed against the
 * structure just before it: the initial one before the first call, else all
 * zero, and wherever limsim changed it outside any call (a boot, a poke),
 * the structure it made.  The statistics are the scheduler's own from its
 * first run on: no call changes them then.
 */
void
log_fields(const LimKernel *kernel)
{
	size_t len = 0, mlen = 0;
	char *text = read_if_there(kernel, LIM_KERNEL_CALLS, &len);
	char *marks_text = read_if_there(kernel, LIM_KERNEL_MARKS, &mlen);
	std::vector<Mark> marks = read_marks(std::string_view(
	    marks_text != nullptr ? marks_text : "", mlen));
	size_t next_mark = 0, offset = 0;
	long long since = scheduler_since(kernel);
	KernelLimits k{}, kept;

	std::string_view rest(text != nullptr ? text : "", len);
	if (limSimLoad(kernel, 1, &k) < 0)
		k = KernelLimits{};
	while (!rest.empty()) {
		std::string_view line = rest.substr(0, rest.find('\n'));
		bool printed = false;

		for (; next_mark < marks.size() &&
		    marks[next_mark].offset <= offset; next_mark++)
			from_hex(marks[next_mark].hex, &k);
		if (since >= 0 && static_cast<long long>(offset) >= since &&
		    line.starts_with("124 ") && from_hex(line.substr(4),
			&kept) == 0)
			limCopyFields(&k, &kept, limStatFields);
		offset += std::min(rest.size(), line.size() + 1);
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
	free(marks_text);
	free(text);
}

int
cmd_log(int argc, char **argv)
{
	bool fields = argc == 2 && strcmp(argv[1], "--fields") == 0;
	char buf[8192];
	LimKernel k;
	ssize_t n;
	int fd;

	if (argc != 1 && !fields)
		usage();
	if (!journal_kernel(&k))
		return 0;
	if (fields) {
		log_fields(&k);
		limSimUnlock(&k);
		return 0;
	}
	if ((fd = limSimOpenFile(k.dir, LIM_KERNEL_CALLS, O_RDONLY)) < 0) {
		if (errno == ENOENT)
			return 0;
		fail_kernel_errno(LIM_KERNEL_CALLS, errno);
	}
	while ((n = read(fd, buf, sizeof buf)) > 0)
		fwrite(buf, 1, static_cast<size_t>(n), stdout);
	if (n < 0)
		fail_kernel_errno(LIM_KERNEL_CALLS, errno);
	close(fd);
	limSimUnlock(&k);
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
