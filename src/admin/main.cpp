/*
 * tulmadm: answers whether the system is installed, shows the kernel's
 * limits structure or one mode of it, and sets modes and parameters.
 *
 * tulmadm
 * tulmadm --help | --version
 * tulmadm show [-d|-i] [-v|-V level] [-R] [mode]
 * tulmadm show -j [-d|-i] [-R]
 * tulmadm set [-v|-V level] [-d] [-f filename] [-R] item[:item...]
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
 * Compared with the translated words, in this order.  Under show, status 1
 * is the answer "no", so a refused command line there must not look like it.
 */
const struct {
	const char *word;
	SubCommand sub;
	int refused; /* the exit status of a refusal */
} subcommands[] = {
/*	  word        sub       refused */
	{ N_("set"),  SUB_SET,  1 },
	{ N_("show"), SUB_SHOW, 2 },
	{ nullptr,    SUB_NONE, 1 },
};

/* What makes an option refused, as the state at the moment it is met. */
constexpr unsigned AFTER_COPY = 1;  /* -d or -i given before */
constexpr unsigned AFTER_FILE = 2;  /* -f given before */
constexpr unsigned AFTER_LEVEL = 4; /* -v or -V given before */
constexpr unsigned IN_SET = 8;
constexpr unsigned IN_SHOW = 16;
constexpr unsigned AFTER_JSON = 32; /* -j given before */
/* The report's form: a level, or JSON, chosen once. */
constexpr unsigned AFTER_FORM = AFTER_LEVEL | AFTER_JSON;

/* The structure as JSON instead of the report. */
bool json;

void
opt_defaults(const char *)
{
	dflag = 1;
	Ls = default_Ls;
}

void
opt_file(const char *arg)
{
	filename = const_cast<char *>(arg);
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

/* A level from 1 to 3, all of the argument (blanks and a sign may lead). */
void
opt_level(const char *arg)
{
	char *end;
	long level;

	errno = 0;
	level = strtol(arg, &end, 10);
	if (end == arg || *end != '\0' || errno != 0 || level < 1 ||
	    level > 3) {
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
opt_json(const char *)
{
	json = true;
}

/* The options in the order of the option string. */
const struct Option {
	char letter;
	bool takes_arg;
	unsigned refused;
	void (*apply)(const char *arg);
} options[] = {
/*	  letter  arg    refused                 apply */
	{ 'd',    false, AFTER_COPY,             opt_defaults },
	{ 'f',    true,  AFTER_FILE | IN_SHOW,   opt_file },
	{ 'i',    false, AFTER_COPY | IN_SET,    opt_initial },
	{ 'v',    false, AFTER_FORM,             opt_verbose },
	{ 'V',    true,  AFTER_FORM,             opt_level },
	{ 'R',    false, 0,                      opt_reveal },
	{ 'j',    false, AFTER_FORM | IN_SET,    opt_json },
	{ '\0',   false, 0,                      nullptr },
};

/*
 * Parses the options after the sub-command word, which stands in for the
 * program name.  "+" stops at the first operand, so options after it are
 * operands.  Returns the index of the first operand in argv.
 */
int
parse_options(int argc, char **argv, SubCommand sub)
{
	char optstring[2 * std::size(options) + 2] = "+";
	char *o = optstring + 1;
	int c;

	for (const Option *opt = options; opt->apply != nullptr; opt++) {
		*o++ = opt->letter;
		if (opt->takes_arg)
			*o++ = ':';
	}
	*o = '\0';
	opterr = 0;
	while ((c = getopt(argc, argv, optstring)) != -1) {
		const Option *opt = options;
		unsigned state = (dflag || iflag ? AFTER_COPY : 0u) |
		    (filename != nullptr ? AFTER_FILE : 0u) |
		    (verbose ? AFTER_LEVEL : 0u) | (json ? AFTER_JSON : 0u) |
		    (sub == SUB_SET ? IN_SET : IN_SHOW);

		while (opt->apply != nullptr && opt->letter != c)
			opt++;
		if (opt->apply == nullptr || (opt->refused & state))
			usage();
		opt->apply(optarg);
	}
	return optind;
}

[[noreturn]] void
run_show(int operands, char **operand)
{
	if (operands == 0 && json)
		exit(show_json() == 0 ? 0 : 2);
	if (operands == 0) {
		show_status();
		exit(0);
	}
	/* a report's options and the query's operand exclude each other */
	if (operands > 1 || verbose || json)
		usage();
	process_s_argument(operand[0]);
}

[[noreturn]] void
run_set(int operands, char **operand, bool saved_fileopen)
{
	if (operands > 1 || (operands == 0 && !dflag))
		usage();
	if (dflag) {
		if (!saved_fileopen)
			File(nullptr, &default_filename, filename,
			    _("file"));
		Lost(nullptr, &default_lost, nullptr, _("lost"));
		Idle(nullptr, &default_idle, nullptr, _("idle"));
	}
	if (operands == 1)
		process_p_arg(operand[0]);
	commit_changes();
	if (verbose)
		show_status();
	exit(0);
}

} // namespace

int
main(int argc, char **argv)
{
	bool saved_fileopen;
	SubCommand sub = SUB_NONE;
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

	for (auto *s = subcommands; s->word != nullptr; s++)
		if (strcmp(argv[1], _(s->word)) == 0) {
			sub = s->sub;
			usage_status = s->refused;
			break;
		}
	if (sub == SUB_NONE)
		usage();
	first = 1 + parse_options(argc - 1, argv + 1, sub);
	if (sub == SUB_SHOW)
		run_show(argc - first, argv + first);
	run_set(argc - first, argv + first, saved_fileopen);
}
