/*
 * scanvals: the probe command of the scanning module.  Each verb hands its
 * operand to one scanner or formatter of the module and prints the result.
 *
 * usage: scanvals interval TEXT
 *        scanvals num TYPE TEXT
 *        scanvals date TEXT
 *        scanvals flag TEXT
 *        scanvals fmtinterval SECONDS [WIDTH]
 *        scanvals fmttime EPOCH
 *        scanvals flagname VALUE
 *        scanvals lines
 *
 * Exit status 0 on success; 1 when the module refuses the text, with its
 * usage text (the verb as the item name) on standard error, and when the
 * VALUE of flagname names no flag value, with its own line of the usage
 * above; 2 for a wrong command line or a failed read.  Operands are never
 * options: "fmtinterval -90" is -90.
 */
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "lim_internal.h"
#include "lim_sim.h"
#include "liblim.h"
#include "scanvals.h"

namespace {

const char DOMAIN[] = "TULM_scanvals";

/* Marks a table text for extraction; it is translated where it is used. */
#define N_(s) s

struct Verb;
using VerbRun = int (*)(const Verb *verb, char **args);

struct Verb {
	const char *name;
	const char *synopsis; /* its line of the usage text */
	int min, max;	      /* operand counts */
	VerbRun run;
	/* the scanner of a scan verb, and the usage of refused texts */
	int (*scan)(const char *text, int *value_out);
	void (*usage)(const char *name);
};

int scan_verb(const Verb *verb, char **args);
int num_verb(const Verb *verb, char **args);
int fmtinterval_verb(const Verb *verb, char **args);
int fmttime_verb(const Verb *verb, char **args);
int flagname_verb(const Verb *verb, char **args);
int lines_verb(const Verb *verb, char **args);
int scan_date(const char *text, int *value_out);

using scanvals::scandate_Usage;
using scanvals::scanflag;
using scanvals::scanflag_Usage;
using scanvals::scaninterval;
using scanvals::scaninterval_Usage;

constinit const Verb verbs[] = {
/*	  name           synopsis                                   min max
	    run               scan          usage */
	/* TRANSLATORS: the command and verb stay; the operands may change */
	{ "interval",    N_("scanvals interval TEXT"),              1,  1,
	    scan_verb,        scaninterval, scaninterval_Usage },
	{ "num",         N_("scanvals num TYPE TEXT"),              2,  2,
	    num_verb,         nullptr,      nullptr },
	{ "date",        N_("scanvals date TEXT"),                  1,  1,
	    scan_verb,        scan_date,    scandate_Usage },
	{ "flag",        N_("scanvals flag TEXT"),                  1,  1,
	    scan_verb,        scanflag,     scanflag_Usage },
	{ "fmtinterval", N_("scanvals fmtinterval SECONDS [WIDTH]"), 1,  2,
	    fmtinterval_verb, nullptr,      nullptr },
	{ "fmttime",     N_("scanvals fmttime EPOCH"),              1,  1,
	    fmttime_verb,     nullptr,      nullptr },
	{ "flagname",    N_("scanvals flagname VALUE"),             1,  1,
	    flagname_verb,    nullptr,      nullptr },
	{ "lines",       N_("scanvals lines"),                      0,  0,
	    lines_verb,       nullptr,      nullptr },
	{ nullptr,       nullptr,                                   0,  0,
	    nullptr,          nullptr,      nullptr },
};

/* Where a stored value is, by the first size field set in the type word. */
constinit const struct {
	uint32_t mask;
	uint64_t (*get)(const scanvals::ScanValue *);
} stored_fields[] = {
	{ 0x0f000000, [](const scanvals::ScanValue *v) -> uint64_t {
		return v->value.huge_val; } },
	{ 0x00f00000, [](const scanvals::ScanValue *v) -> uint64_t {
		return v->value.long_val; } },
	{ 0x000f0000, [](const scanvals::ScanValue *v) -> uint64_t {
		return v->value.short_val; } },
};

/* Operands that are numbers, and what a refused one is told. */
enum OperandKind { SIGNED_32, WIDTH, TYPE_WORD, FLAG_NUMBER };

/*
 * Base 0 takes 0x hexadecimal and 0 octal too; no blank may lead, and a
 * sign only where the range goes below 0.  A width of any size, or a flag
 * value past an int, is still a number: the one is no limit, the other
 * names no value.
 */
constinit const struct {
	const char *what;
	LimIntRule rule; /* base, admits, min, max */
} operand_kinds[] = {
	{ N_("not a signed 32-bit decimal"),
	    { 10, LIM_INT_SIGN, INT32_MIN, INT32_MAX } },
	{ N_("not a decimal from 0 up"),
	    { 10, LIM_INT_CLAMP, 0, INT_MAX } },
	{ N_("not a number"),
	    { 0, 0, 0, UINT32_MAX } },
	{ N_("not a number"),
	    { 0, LIM_INT_SIGN | LIM_INT_CLAMP, INT_MIN, INT_MAX } },
};

/* The usage lines of the verbs from first up to end, "usage:" leading. */
void
print_usage(const Verb *first, const Verb *end)
{
	const char *head = D_(DOMAIN, "usage:");

	/* the lines after the first are indented as far as "usage:" is wide */
	for (const Verb *v = first; v != end; v++)
		fprintf(stderr, "%*s %s\n", v == first ? 0 : mbs_width(head),
		    v == first ? head : "", D_(DOMAIN, v->synopsis));
}

/* The probe's own usage, then the fatal message: status 2. */
[[noreturn]] void
refuse(const char *verb, const char *what, const char *operand)
{
	print_usage(verbs, std::end(verbs) - 1);
	if (verb == nullptr)
		QuonError(1, "%s", what);
	if (operand == nullptr)
		QuonError(1, "%s: %s", verb, what);
	QuonError(1, "%s: %s: %s", verb, what, operand);
	abort();
}

/* A number operand of the given kind; anything else ends the run. */
long long
operand(const char *verb, const char *text, OperandKind kind)
{
	const auto &k = operand_kinds[kind];
	unsigned long long bits;

	if (limScanInteger(text, &k.rule, &bits) != 0)
		refuse(verb, D_(DOMAIN, k.what), text);
	return static_cast<long long>(bits);
}

/* A verb whose text one scanner takes: its value, or the usage. */
int
scan_verb(const Verb *verb, char **args)
{
	int value;

	if (verb->scan(args[0], &value) != 0) {
		verb->usage(verb->name);
		return 1;
	}
	printf("%d\n", value);
	return 0;
}

int
scan_date(const char *text, int *value_out)
{
	int32_t t = 0;
	int rc = scanvals::scandate(text, &t);

	*value_out = t;
	return rc;
}

int
num_verb(const Verb *verb, char **args)
{
	scanvals::ScanValue v{};
	uint64_t shown = 0;

	v.type = static_cast<uint32_t>(operand(verb->name, args[0], TYPE_WORD));
	if (scanvals::scannum(args[1], &v) != 0) {
		scanvals::scannum_Usage(verb->name, v.type);
		return 1;
	}
	for (const auto &f : stored_fields)
		if ((v.type & f.mask) != 0) {
			shown = f.get(&v);
			break;
		}
	printf("%llu\n", static_cast<unsigned long long>(shown));
	return 0;
}

int
fmtinterval_verb(const Verb *verb, char **args)
{
	auto seconds = static_cast<int>(operand(verb->name, args[0],
	    SIGNED_32));
	int width = 0;

	if (args[1] != nullptr)
		width = static_cast<int>(operand(verb->name, args[1], WIDTH));
	printf("%s\n", scanvals::intervaltos(seconds, width));
	return 0;
}

int
fmttime_verb(const Verb *verb, char **args)
{
	auto t = static_cast<int32_t>(operand(verb->name, args[0], SIGNED_32));

	printf("%s\n", scanvals::timetos(t));
	return 0;
}

int
flagname_verb(const Verb *verb, char **args)
{
	auto v = static_cast<int>(operand(verb->name, args[0], FLAG_NUMBER));
	const char *name = scanvals::flagtos(v);

	/*
	 * A number that names no flag value: the flag syntax would not say
	 * what VALUE takes, the verb's own line and the range do.
	 */
	if (name == nullptr) {
		print_usage(verb, verb + 1);
		QuonError(0, "%s: %s: %s", verb->name,
		    D_(DOMAIN, "not a flag value from 0 to 3"), args[0]);
		return 1;
	}
	printf("%s\n", name);
	return 0;
}

/* Standard input is all it reads: neither its row nor an operand. */
int
lines_verb(const Verb *, char **)
{
	const char *line;

	while ((line = scanvals::getline(stdin)) != nullptr)
		printf("%zu\t%s\n", strlen(line), line);
	/* the reader ends at a read error as at the end: here it must show */
	if (ferror(stdin))
		QuonError(1, D_(DOMAIN, "read error on standard input: %s"),
		    strerror(errno));
	return 0;
}

/* limAccrueQuant comes from the root's configuration, when it has one. */
void
read_limconf(void)
{
	int root = limSimRootFd();

	if (root >= 0 && limSimExistsAt(root, LIM_SIM_CONFIG))
		limReadConfig(0);
}

} // namespace

int
main(int argc, char **argv)
{
	const Verb *v;
	int nargs = argc - 2;

	limStartup(argc, argv, DOMAIN, "scanvals", false);
	if (argc < 2)
		refuse(nullptr, D_(DOMAIN, "a verb is needed"), nullptr);
	for (v = verbs; v->name != nullptr; v++)
		if (strcmp(v->name, argv[1]) == 0)
			break;
	if (v->name == nullptr)
		refuse(argv[1], D_(DOMAIN, "unknown verb"), nullptr);
	if (nargs < v->min || nargs > v->max)
		refuse(v->name, D_(DOMAIN, "wrong number of operands"),
		    nullptr);
	read_limconf();
	return v->run(v, argv + 2);
}
