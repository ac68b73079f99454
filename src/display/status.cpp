/*
 * The status report of the kernel limits structure Ls: mode flags, lnode
 * owners, usage half-life, and by verbosity the parameters, the charges, the
 * priority decay by nice, the share factors, the cache counters and the
 * default system flags of the configuration.
 */
#include "display.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <pwd.h>
#include <type_traits>

#include "idents.h"
#include "liblim.h"
#include "tulmadm.h"

/* How a line writes its value after its label and " = ". */
enum Shape {
	DECIMAL,  /* "%d" */
	SECONDS,  /* "%d" and the translation of "seconds" */
	FIXED,	  /* "%.3f" */
	EXPONENT, /* "%.3e" */
	COUNTER,  /* "%llu" */
};

/* Whether a line is written, beyond the level of its section. */
enum When {
	ALWAYS,
	HIGH_VALUES, /* only when either high value is not zero */
	LEVEL_3,     /* only at level 3 */
	WHEN_COUNT,
};

/* What follows a line: the next one, or the blank line ending its block. */
enum Then { NEXT, BLANK };

/* A field of KernelLimits, as a member pointer of its kind. */
struct Field {
	LimFieldKind kind;
	union {
		uint16_t KernelLimits::*u16;
		int16_t KernelLimits::*s16;
		double KernelLimits::*f64;
		uint64_t KernelLimits::*u64;
	} member;
};

template <typename T>
constexpr Field
of(T KernelLimits::*m)
{
	if constexpr (std::is_same_v<T, uint16_t>)
		return { LIM_U16, { .u16 = m } };
	else if constexpr (std::is_same_v<T, int16_t>)
		return { LIM_S16, { .s16 = m } };
	else if constexpr (std::is_same_v<T, double>)
		return { LIM_F64, { .f64 = m } };
	else {
		static_assert(std::is_same_v<T, uint64_t>);
		return { LIM_U64, { .u64 = m } };
	}
}

/* How a line of a section is written, apart from its label. */
struct LineForm {
	Shape shape;
	Field value;
	When when;
	Then then;
};

struct ReportLine {
	const char *label;
	LineForm form;
};

/* Whether a shape can write a field of that kind. */
constexpr bool
fits(const LineForm &l)
{
	switch (l.shape) {
	case DECIMAL:
	case SECONDS:
		return l.value.kind == LIM_U16 || l.value.kind == LIM_S16;
	case FIXED:
	case EXPONENT:
		return l.value.kind == LIM_F64;
	case COUNTER:
		return l.value.kind == LIM_U64;
	}
	return false;
}

template <std::size_t N>
constexpr bool
all_fit(const ReportLine (&lines)[N])
{
	for (const ReportLine &l : lines)
		if (!fits(l.form))
			return false;
	return true;
}

#define F(field) of(&KernelLimits::field)

static constexpr ReportLine param_lines[] = {
/*	  label                                shape    value               when    then */
	{ N_("max. users"),                  { DECIMAL, F(maxusers),      ALWAYS, NEXT } },
	{ N_("active users"),                { DECIMAL, F(active_users),  ALWAYS, NEXT } },
	{ N_("active groups"),               { DECIMAL, F(active_groups), ALWAYS, NEXT } },
	{ N_("scheduler run rate"),          { SECONDS, F(delta),         ALWAYS, NEXT } },
	{ N_("number of configured lnodes"), { DECIMAL, F(lnode_count),   ALWAYS, NEXT } },
};

static constexpr ReportLine factor_lines[] = {
/*	  label                                       shape     value                    when         then */
	{ N_("Minimum group share factor"),         { FIXED,    F(mingshare),          ALWAYS,      NEXT } },
	{ N_("Maximum user share factor"),          { FIXED,    F(maxushare),          ALWAYS,      NEXT } },
	{ N_("Async-nice share factor"),            { EXPONENT, F(asyncnice),          ALWAYS,      BLANK } },
	{ N_("Max. value for normal usage"),        { EXPONENT, F(maxusage),           ALWAYS,      NEXT } },
	{ N_("Max. value for normal p_sharepri"),   { EXPONENT, F(maxuserpri),         ALWAYS,      NEXT } },
	{ N_("Max. value for idle p_sharepri"),     { EXPONENT, F(maxpri),             ALWAYS,      BLANK } },
	{ N_("High value of current normal usage"), { EXPONENT, F(high_usage),         HIGH_VALUES, NEXT } },
	{ N_("High value of current p_sharepri"),   { EXPONENT, F(high_sharepri),      HIGH_VALUES, BLANK } },
	{ N_("Cache hits on valid lnodes"),         { COUNTER,  F(cache_hits_valid),   LEVEL_3,     NEXT } },
	{ N_("Cache hits on invalid lnodes"),       { COUNTER,  F(cache_hits_invalid), LEVEL_3,     NEXT } },
	{ N_("Cache misses"),                       { COUNTER,  F(cache_misses),       LEVEL_3,     NEXT } },
	{ N_("Number of lnodes replaced"),          { COUNTER,  F(lnodes_replaced),    LEVEL_3,     BLANK } },
};

#undef F

static_assert(all_fit(param_lines) && all_fit(factor_lines));

/* The rows of the priority decay section, by their nice value. */
static constexpr struct NiceLine {
	const char *label;
	struct {
		int nice;
	} form;
} nice_lines[] = {
/*	  label                     nice */
	{ N_("high priority"),    { -20 } },
	{ N_("average priority"), { 0 } },
	{ N_("low priority"),     { 19 } },
};

static_assert(std::size(nice_lines) == NICE_ROWS);

/* The labels of each section, as the library translates and measures them. */
static constinit auto param_tbl = labels_of(param_lines);
static constinit auto nice_tbl = labels_of(nice_lines);
static constinit auto factor_tbl = labels_of(factor_lines);
static constexpr auto param_forms = forms_of(param_lines);
static constexpr auto nice_forms = forms_of(nice_lines);
static constexpr auto factor_forms = forms_of(factor_lines);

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

/*
 * The separator and the line break go by the bit number of the flag
 * written, not by how many flags came before it: no separator before bit 0
 * alone, and a new line under the first flag at bits 5, 10 and 15.  So it
 * has always been, and scripts read the line: with the modes of fidents no
 * break occurs, where counting the flags written would put one before
 * setuid under -R.
 */
constexpr unsigned BITS_PER_LINE = 5;

static void
print_mode_flags(int indent)
{
	walk_listed_modes([indent](const FlagIdent *f, unsigned bit) {
		if (bit != 0)
			fputs(", ", stdout);
		if (bit != 0 && bit % BITS_PER_LINE == 0)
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

/* A value of a 16-bit field as the "%d" of its line. */
static int
decimal(const Field &f)
{
	if (f.kind == LIM_S16)
		return Ls.*f.member.s16;
	return Ls.*f.member.u16;
}

static void
print_line(const char *label, const LineForm &l)
{
	switch (l.shape) {
	case DECIMAL:
		printf("%s = %d\n", label, decimal(l.value));
		break;
	case SECONDS:
		printf("%s = %d %s\n", label, decimal(l.value), _("seconds"));
		break;
	case FIXED:
		printf("%s = %.3f\n", label, Ls.*l.value.member.f64);
		break;
	case EXPONENT:
		printf("%s = %.3e\n", label, Ls.*l.value.member.f64);
		break;
	case COUNTER:
		printf("%s = %llu\n", label, static_cast<unsigned long long>(
		    Ls.*l.value.member.u64));
		break;
	}
}

/*
 * The lines of a section, every label justified to the widest of them all,
 * written or not.  A block's blank line follows only a block that wrote a
 * line.  Each label is justified and printed at once: mbs_just reuses its
 * buffer.
 */
static void
print_lines(const LineForm *lines, std::size_t n, TransLabel *labels)
{
	/* whether each When is met, in its order; a NaN is not zero */
	const bool met[] = { true, Ls.high_usage != 0 || Ls.high_sharepri != 0,
		verbose >= 3 };
	static_assert(std::size(met) == WHEN_COUNT);
	int width = trans_and_set_lengths_array(labels);
	int in_block = 0;

	for (std::size_t i = 0; i < n; i++) {
		if (met[lines[i].when]) {
			print_line(mbs_just(labels[i].trans, width, 0), lines[i]);
			in_block++;
		}
		if (lines[i].then != BLANK)
			continue;
		if (in_block != 0)
			printf("\n");
		in_block = 0;
	}
}

/*
 * The factor pri_decay_max * (B + 20 + nice) / (B + 39) of each row.  The
 * sums are unsigned 64-bit and wrap before they become doubles; nice 19 is
 * the field itself.
 */
void
priority_decay_rows(NiceRow rows[NICE_ROWS])
{
	uint64_t b = Ls.pri_decay_bias;
	double below = static_cast<double>(b + 39);

	for (std::size_t i = 0; i < nice_forms.size(); i++) {
		int nice = nice_forms[i].nice;
		double f = Ls.pri_decay_max;

		if (nice != 19)
			f = Ls.pri_decay_max * static_cast<double>(b +
			    static_cast<uint64_t>(20 + nice)) / below;
		rows[i] = { nice, f, log(0.5) / log(f) };
	}
}

static void
print_priority_decay(void)
{
	int w = trans_and_set_lengths_array(nice_tbl.data());
	NiceRow rows[NICE_ROWS];

	priority_decay_rows(rows);
	printf("%s",
	    _("\nProcess priority decay rate biased by \"nice\":-\n"));
	for (std::size_t i = 0; i < std::size(rows); i++)
		printf(_("%s (nice %3d) %.4f (half-life %5.1f seconds)\n"),
		    mbs_just(nice_tbl[i].trans, w, 1), rows[i].nice,
		    rows[i].factor, rows[i].half_life);
	printf("\n");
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
	if (verbose >= 2) {
		printf("\n");
		print_lines(param_forms.data(), param_forms.size(), param_tbl.data());
	}
	print_charges_table(verbose);
	if (verbose <= 1)
		return;
	print_priority_decay();
	print_lines(factor_forms.data(), factor_forms.size(),
	    factor_tbl.data());
	/*
	 * TRANSLATORS: keep the two final blanks; continued lines are
	 * indented to the width of this label.
	 */
	label = _("Default system flags =  ");
	fputs(label, stdout);
	print_default_flags(mbs_width(label));
	printf("\n");
}
