/*
 * tulmadm: answers whether the system is installed, shows the kernel's
 * limits structure or one mode of it, and sets modes and parameters.
 *
 * tulmadm
 * tulmadm --help | --version
 * tulmadm show [-d|-i] [-v|-V level] [-R] [mode]
 * tulmadm show -j [-d|-i] [-R]
 * tulmadm show -s [-d|-i]
 * tulmadm set [-n] [-v|-V level] [-d] [-f filename] [-R] item[:item...]
 * tulmadm set [-n] [-v|-V level] [-d] [-f filename] [-R] -F file
 */
#include "admin.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <unistd.h>

#include "idents.h"
#include "liblim.h"
#include "tulmadm.h"

namespace {

enum SubCommand { SUB_NONE, SUB_SET, SUB_SHOW };

/*
 * The state of the command line as the options are met: what makes an
 * option refused, and what makes an operand refused or optional.
 */
constexpr unsigned AFTER_COPY = 1;  /* -d or -i given before */
constexpr unsigned AFTER_FILE = 2;  /* -f given before */
/* What show prints chosen before (-v, -V, -s or -j): level, items or JSON */
constexpr unsigned AFTER_FORM = 4;
constexpr unsigned IN_SET = 8;
constexpr unsigned IN_SHOW = 16;
constexpr unsigned AFTER_CHECK = 32; /* -n given before */
constexpr unsigned AFTER_ITEMS = 64; /* -F given before */

/*
 * Compared with the translated words, in this order.  Under show, status 1
 * is the answer "no", so a refused command line there must not look like it.
 * An operand is refused in the states of bare, and may be left out in
 * those of optional.
 */
const struct SubCommandWord {
	const char *word;
	SubCommand sub;
	unsigned state;
	int refused; /* the exit status of a refusal */
	unsigned bare;
	unsigned optional;
} subcommands[] = {
/*	  word        sub       state    refused bare        optional */
	{ N_("set"),  SUB_SET,  IN_SET,  1,      AFTER_ITEMS,
	    AFTER_COPY | AFTER_ITEMS },
	{ N_("show"), SUB_SHOW, IN_SHOW, 2,      AFTER_FORM, IN_SHOW },
	{ nullptr,    SUB_NONE, 0,       1,      0,          0 },
};

void
opt_defaults(const char *)
{
	dflag = 1;
	Ls = default_Ls;
}

void
opt_file(const char *arg)
{
	filename = arg;
}

void
opt_initial(const char *)
{
	iflag = 1;
	Ls = init_Ls;
}

void
opt_verbose(const char *)
{
	verbose = 1;
}

/*
 * A level from 1 to 3, all of the argument, read as strtol reads a long
 * (blanks and a sign may lead).
 */
void
opt_level(const char *arg)
{
	static constexpr LimIntRule levels = { 10, LIM_INT_BLANKS | LIM_INT_SIGN,
		1, 3 };
	unsigned long long level;

	if (limScanInteger(arg, &levels, &level) != 0) {
		QuonError(0, _("Invalid argument for -V option"));
		usage();
	}
	verbose = static_cast<int>(level);
}

void
opt_reveal(const char *)
{
	revealed++;
}

void
opt_check(const char *)
{
	nflag = 1;
}

/* The item file of -F, which takes the place of the operand. */
const char *items_file;

void
opt_items(const char *arg)
{
	items_file = arg;
}

/* What show prints without an operand: 0, or -1 when it could not. */
int
print_report(void)
{
	show_status();
	return 0;
}

int (*show_form)(void) = print_report;

void
opt_saved(const char *)
{
	show_form = show_items;
}

void
opt_json(const char *)
{
	show_form = show_json;
}

/*
 * The options in the order of the option string: the state each leaves,
 * the states in which it is refused, and what it sets, if anything more.
 */
const struct Option {
	char letter;
	bool takes_arg;
	unsigned marks;
	unsigned refused;
	void (*apply)(const char *arg);
} options[] = {
/*	  letter  arg    marks        refused                 apply */
	{ 'd',    false, AFTER_COPY,  AFTER_COPY,             opt_defaults },
	{ 'f',    true,  AFTER_FILE,  AFTER_FILE | IN_SHOW,   opt_file },
	{ 'i',    false, AFTER_COPY,  AFTER_COPY | IN_SET,    opt_initial },
	{ 'v',    false, AFTER_FORM,  AFTER_FORM,             opt_verbose },
	{ 'V',    true,  AFTER_FORM,  AFTER_FORM,             opt_level },
	{ 'R',    false, 0,           0,                      opt_reveal },
	{ 'n',    false, AFTER_CHECK, AFTER_CHECK | IN_SHOW,  opt_check },
	{ 's',    false, AFTER_FORM,  AFTER_FORM | IN_SET,    opt_saved },
	{ 'F',    true,  AFTER_ITEMS, AFTER_ITEMS | IN_SHOW,  opt_items },
	{ 'j',    false, AFTER_FORM,  AFTER_FORM | IN_SET,    opt_json },
	{ '\0',   false, 0,           0,                      nullptr },
};

/*
 * Parses the options after the sub-command word, which stands in for the
 * program name.  "+" stops at the first operand, so options after it are
 * operands.  Returns the index of the first operand in argv; *state is
 * the sub-command's state with the marks of every option met.
 */
int
parse_options(int argc, char **argv, unsigned *state)
{
	char optstring[2 * std::size(options) + 2];
	char *o = optstring;
	int c;

	*o++ = '+';
	for (const Option *opt = options; opt->letter != '\0'; opt++) {
		*o++ = opt->letter;
		if (opt->takes_arg)
			*o++ = ':';
	}
	*o = '\0';
	opterr = 0;
	while ((c = getopt(argc, argv, optstring)) != -1) {
		const Option *opt = options;

		while (opt->letter != '\0' && opt->letter != c)
			opt++;
		if (opt->letter == '\0' || (opt->refused & *state))
			usage();
		opt->apply(optarg);
		*state |= opt->marks;
	}
	return optind;
}

/* At most one operand, none in the states of bare, and one unless optional. */
void
count_operands(const SubCommandWord *s, unsigned state, int operands)
{
	if (operands > 1 || (operands == 1 && (state & s->bare)) ||
	    (operands == 0 && !(state & s->optional)))
		usage();
}

[[noreturn]] void
run_show(int operands, char **operand)
{
	if (operands == 0)
		exit(show_form() == 0 ? 0 : 2);
	process_s_argument(operand[0]);
}

[[noreturn]] void
run_set(int operands, char **operand, bool saved_fileopen)
{
	if (dflag) {
		if (!saved_fileopen)
			File(nullptr, &default_filename, filename,
			    _("file"));
		Lost(nullptr, &default_lost, nullptr, _("lost"));
		Idle(nullptr, &default_idle, nullptr, _("idle"));
	}
	if (operands == 1)
		process_p_arg(operand[0]);
	else if (items_file != nullptr)
		process_items_file(items_file);
	commit_changes();
	if (verbose)
		show_status();
	exit(0);
}

} // namespace

int
main(int argc, char **argv)
{
	const SubCommandWord *s;
	bool saved_fileopen;
	unsigned state;
	int first;

	/* the name is registered only once the bare query is past */
	limStartup(argc, argv, "TULM_tulmadm", "tulmadm", false);
	translate_flag_idents(fidents);
	translate_parameter_idents(pidents);

	if (argc <= 1)
		answer_installed();
	/* every other run pays one test: the lone words begin with "-" */
	if (argc == 2 && argv[1][0] == '-')
		answer_lone_word(argv[1]);

	QuonSetMyname(Myname);
	if (isQuon() == 0)
		QuonError(1, _("Quon system not installed."));
	saved_fileopen = (Ls.flags & LIM_FLAG_FILEOPEN) != 0;
	initialize_default_Ls(&default_Ls);

	for (s = subcommands; s->word != nullptr; s++)
		if (strcmp(argv[1], _(s->word)) == 0)
			break;
	usage_status = s->refused;
	if (s->sub == SUB_NONE)
		usage();
	state = s->state;
	first = 1 + parse_options(argc - 1, argv + 1, &state);
	count_operands(s, state, argc - first);
	if (s->sub == SUB_SHOW)
		run_show(argc - first, argv + first);
	run_set(argc - first, argv + first, saved_fileopen);
}
