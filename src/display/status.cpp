/*
 * The status report of the kernel limits structure Ls: mode flags, lnode
 * owners, usage half-life, and by verbosity the parameters, the charges, the
 * priority decay by nice, the share factors, the cache counters and the
 * default system flags of the configuration.
 */
#include "display.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <pwd.h>

#include "idents.h"
#include "liblim.h"
#include "tulmadm.h"

static constinit TransLabel param_tbl[] = {
	label(N_("max. users")),
	label(N_("active users")),
	label(N_("active groups")),
	label(N_("scheduler run rate")),
	label(N_("number of configured lnodes")),
	{ nullptr, 0, nullptr, 0 },
};

enum { PARAM_MAXUSERS, PARAM_USERS, PARAM_GROUPS, PARAM_DELTA, PARAM_LNODES };

static constinit TransLabel nice_tbl[] = {
	label(N_("high priority")),
	label(N_("average priority")),
	label(N_("low priority")),
	{ nullptr, 0, nullptr, 0 },
};

static_assert(NICE_ROWS + 1 == std::size(nice_tbl));

static constinit TransLabel factor_tbl[] = {
	label(N_("Minimum group share factor")),
	label(N_("Maximum user share factor")),
	label(N_("Async-nice share factor")),
	label(N_("Max. value for normal usage")),
	label(N_("Max. value for normal p_sharepri")),
	label(N_("Max. value for idle p_sharepri")),
	label(N_("High value of current normal usage")),
	label(N_("High value of current p_sharepri")),
	label(N_("Cache hits on valid lnodes")),
	label(N_("Cache hits on invalid lnodes")),
	label(N_("Cache misses")),
	label(N_("Number of lnodes replaced")),
	{ nullptr, 0, nullptr, 0 },
};

enum class Shape { FIXED, EXPONENT, COUNTER };

/* The value of each row of factor_tbl, and how it is printed. */
static constexpr struct FactorLine {
	Shape shape;
	double KernelLimits::*real;	 /* FIXED and EXPONENT */
	uint64_t KernelLimits::*counter; /* COUNTER */
} factor_lines[] = {
/*	  shape            real                          counter */
	{ Shape::FIXED,    &KernelLimits::mingshare,     nullptr },
	{ Shape::FIXED,    &KernelLimits::maxushare,     nullptr },
	{ Shape::EXPONENT, &KernelLimits::asyncnice,     nullptr },
	{ Shape::EXPONENT, &KernelLimits::maxusage,      nullptr },
	{ Shape::EXPONENT, &KernelLimits::maxuserpri,    nullptr },
	{ Shape::EXPONENT, &KernelLimits::maxpri,        nullptr },
	{ Shape::EXPONENT, &KernelLimits::high_usage,    nullptr },
	{ Shape::EXPONENT, &KernelLimits::high_sharepri, nullptr },
	{ Shape::COUNTER,  nullptr, &KernelLimits::cache_hits_valid },
	{ Shape::COUNTER,  nullptr, &KernelLimits::cache_hits_invalid },
	{ Shape::COUNTER,  nullptr, &KernelLimits::cache_misses },
	{ Shape::COUNTER,  nullptr, &KernelLimits::lnodes_replaced },
};
static_assert(std::size(factor_lines) + 1 == std::size(factor_tbl));

/* The blocks of the factor section, each closed by a blank line. */
enum { FACTOR_SHARES = 0, FACTOR_CEILINGS = 3, FACTOR_HIGHS = 6,
	FACTOR_CACHE = 8, FACTOR_END = 12 };

constexpr unsigned FLAG_SLOTS = 16; /* two-bit fields in default_sys_flags */
constexpr int FLAG_SET = 1;	    /* the flag value "set"; 0, 2, 3 are not */
constexpr char FLAG_PREFIX[] = "flag.";

void
PrintFlag(const char *name, int set)
{
	if (!set) {
		putchar('-');
		fputs(name, stdout);
		return;
	}
	putchar('+');
	for (const char *p = name; *p != '\0'; p++) {
		int c = static_cast<unsigned char>(*p);
		putchar(islower(c) ? toupper(c) : c);
	}
}

/* The separator and the line break go by the bit, not by the count. */
static void
print_mode_flags(int indent)
{
	walk_listed_modes([indent](const FlagIdent *f, unsigned b) {
		if (b != 0)
			fputs(", ", stdout);
		if (b != 0 && b % 5 == 0)
			printf("\n%*s", indent, "");
		PrintFlag(f->name, (Ls.flags & f->mask) != 0);
	});
}

const char *
user_name(uint32_t uid)
{
	const struct passwd *pw = getpwuid(static_cast<uid_t>(uid));

	return pw != nullptr ? pw->pw_name : nullptr;
}

static void
print_lnodes(void)
{
	const char *name = user_name(Ls.idle_uid);

	fputs(_("\nIdle lnode = "), stdout);
	if (name != nullptr)
		fputs(name, stdout);
	else
		printf("%lu", static_cast<unsigned long>(Ls.idle_uid));
	if (Ls.lost_uid == 0) {
		fputs(_("\nLost lnode = NONEXISTENT"), stdout);
		return;
	}
	name = user_name(Ls.lost_uid);
	if (name != nullptr)
		printf(_("\nLost lnode = %s"), name);
	else
		printf(_("\nLost lnode = %lu"),
		    static_cast<unsigned long>(Ls.lost_uid));
}

double
usage_half_life(void)
{
	return log(0.5) / log(Ls.usage_decay) * Ls.delta;
}

static void
print_usage_decay(void)
{
	double hours = usage_half_life() / 3600;
	double value = hours;
	const char *unit = _("hours");

	/* a NaN fails the test and stays in hours */
	if (hours < 1) {
		value = hours * 3600;
		unit = _("seconds");
	}
	printf(_("\n\nUsage decay rate half-life = %.1f"), value);
	printf(_(" %s,\n"), unit);
	printf(_("\t(%.12f - %d second units"), Ls.usage_decay,
	    static_cast<int>(Ls.delta));
	printf(_(", %.12f - %d Hz units),\n"), Ls.usage_decay_tick,
	    static_cast<int>(Ls.hz));
}

/* Each label is justified and printed at once: mbs_just reuses its buffer. */
static void
print_parameters(void)
{
	int w = trans_and_set_lengths_array(param_tbl);

	printf("\n%s = %d\n", mbs_just(param_tbl[PARAM_MAXUSERS].trans, w, 0),
	    static_cast<int>(Ls.maxusers));
	printf("%s = %d\n", mbs_just(param_tbl[PARAM_USERS].trans, w, 0),
	    static_cast<int>(Ls.active_users));
	printf("%s = %d\n", mbs_just(param_tbl[PARAM_GROUPS].trans, w, 0),
	    static_cast<int>(Ls.active_groups));
	printf("%s = %d %s\n", mbs_just(param_tbl[PARAM_DELTA].trans, w, 0),
	    static_cast<int>(Ls.delta), _("seconds"));
	printf("%s = %d\n", mbs_just(param_tbl[PARAM_LNODES].trans, w, 0),
	    static_cast<int>(Ls.lnode_count));
}

/*
 * The factor pri_decay_max * (B + 20 + nice) / (B + 39) at nice -20, 0 and
 * 19.  The sums are unsigned 64-bit and wrap before they become doubles;
 * nice 19 is the field itself.
 */
void
priority_decay_rows(NiceRow rows[NICE_ROWS])
{
	uint64_t b = Ls.pri_decay_bias;
	double below = static_cast<double>(b + 39);
	const NiceRow r[] = {
		{ -20, Ls.pri_decay_max * static_cast<double>(b) / below, 0 },
		{ 0, Ls.pri_decay_max * static_cast<double>(b + 20) / below, 0 },
		{ 19, Ls.pri_decay_max, 0 },
	};
	static_assert(std::size(r) == NICE_ROWS);

	for (int i = 0; i < NICE_ROWS; i++) {
		rows[i] = r[i];
		rows[i].half_life = log(0.5) / log(r[i].factor);
	}
}

static void
print_priority_decay(void)
{
	int w = trans_and_set_lengths_array(nice_tbl);
	NiceRow rows[NICE_ROWS];

	priority_decay_rows(rows);
	printf("%s",
	    _("\nProcess priority decay rate biased by \"nice\":-\n"));
	for (int i = 0; i < NICE_ROWS; i++)
		printf(_("%s (nice %3d) %.4f (half-life %5.1f seconds)\n"),
		    mbs_just(nice_tbl[i].trans, w, 1), rows[i].nice,
		    rows[i].factor, rows[i].half_life);
	printf("\n");
}

/* Rows first to last of factor_tbl, then a blank line. */
static void
print_factor_block(int first, int last, int width)
{
	for (int i = first; i < last; i++) {
		const FactorLine &l = factor_lines[i];
		const char *label = mbs_just(factor_tbl[i].trans, width, 0);

		switch (l.shape) {
		case Shape::FIXED:
			printf("%s = %.3f\n", label, Ls.*l.real);
			break;
		case Shape::EXPONENT:
			printf("%s = %.3e\n", label, Ls.*l.real);
			break;
		case Shape::COUNTER:
			printf("%s = %llu\n", label,
			    static_cast<unsigned long long>(Ls.*l.counter));
			break;
		}
	}
	printf("\n");
}

/* Every label is justified to the widest of all twelve, shown or not. */
static void
print_factors(void)
{
	int w = trans_and_set_lengths_array(factor_tbl);

	print_factor_block(FACTOR_SHARES, FACTOR_CEILINGS, w);
	print_factor_block(FACTOR_CEILINGS, FACTOR_HIGHS, w);
	/* a NaN is not zero, so it shows */
	if (Ls.high_usage != 0 || Ls.high_sharepri != 0)
		print_factor_block(FACTOR_HIGHS, FACTOR_CACHE, w);
	if (verbose >= 3)
		print_factor_block(FACTOR_CACHE, FACTOR_END, w);
}

/* Flag entries of word 0 with a slot; the library holds the configuration. */
bool
next_system_flag(LimCursor *cursor, SystemFlag *flag)
{
	const ConfigEntry *e;

	do {
		if ((e = limNext(cursor)) == nullptr)
			return false;
	} while (e->type != LIM_ENTRY_FLAG || e->flag_word != 0 ||
	    e->flag_slot == 0);
	flag->config_name = flag->name = _Lstring + e->name_offset;
	if (strncmp(flag->name, FLAG_PREFIX, sizeof FLAG_PREFIX - 1) == 0)
		flag->name += sizeof FLAG_PREFIX - 1;
	flag->slot = e->flag_slot;
	flag->code = -1;
	if (flag->slot < FLAG_SLOTS)
		flag->code = static_cast<int>(
		    (Ls.default_sys_flags >> (2 * flag->slot)) & 3);
	return true;
}

/*
 * The system flags of the configuration the library holds, four a line.  A
 * slot past the 32-bit word has no default there and shows as not set.
 */
static void
print_default_flags(int indent)
{
	LimCursor cursor{};
	SystemFlag flag;
	int i = 0;

	limRewind(&cursor, 0);
	while (next_system_flag(&cursor, &flag)) {
		if (i != 0)
			fputs(", ", stdout);
		if (i != 0 && i % 4 == 0)
			printf("\n%*s", indent, "");
		PrintFlag(flag.name, flag.code == FLAG_SET);
		i++;
	}
}

void
show_status(void)
{
	const char *label = _("Scheduling flags = ");

	fputs(label, stdout);
	print_mode_flags(mbs_width(label));
	print_lnodes();
	print_usage_decay();
	if (verbose >= 2)
		print_parameters();
	print_charges_table(verbose);
	if (verbose <= 1)
		return;
	print_priority_decay();
	print_factors();
	/*
	 * TRANSLATORS: keep the two final blanks; continued lines are
	 * indented to the width of this label.
	 */
	label = _("Default system flags =  ");
	fputs(label, stdout);
	print_default_flags(mbs_width(label));
	printf("\n");
}
