/*
 * converge: the scenarios of the scheduler's closed loop run through the
 * built tulmd on fake trees, the CPU that each user had per half-life of
 * the usage printed as a Markdown table each, for doc/convergence.md; or
 * one scenario run by run as columns, for scripts/convergence to plot.
 *
 * usage: converge [-k KIND] [-o] [-r RUNS] [-l | -d NAME | NAME...]
 *
 *   -k KIND  the tree's mount: v2 (the default), v1-separate,
 *            v1-comounted or v1-hybrid
 *   -o       the daemon's own layout, not systemd's
 *   -r RUNS  runs in a half-life, 10 unless given
 *   -l       the scenarios, a line each: NAME, a tab, the title
 *   -d NAME  the runs of one: half-lives and each user's part, a line each,
 *            "-" for a user who has not come yet
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "cgsim.h"
#include "converge.h"
#include "lim_internal.h"
#include "liblim.h"

using tulmtest::ConvergeSetup;
using tulmtest::ConvergeTrace;
using tulmtest::Scenario;

namespace {

[[noreturn]] void
usage(void)
{
	fputs(_("usage: converge [-k KIND] [-o] [-r RUNS] [-l | -d NAME | "
	    "NAME...]\n"), stderr);
	exit(1);
}

const Scenario *
scenario(const char *name)
{
	for (const Scenario &s : tulmtest::SCENARIOS)
		if (strcmp(s.name, name) == 0)
			return &s;
	QuonError(1, _("no scenario '%s'"), name);
	return nullptr;
}

ConvergeTrace
run(const Scenario &s, const ConvergeSetup &setup)
{
	ConvergeTrace t = tulmtest::converge(s, setup);

	if (!t.error.empty())
		QuonError(1, "%s: %s", s.name, t.error.c_str());
	return t;
}

/* A part of the CPU as a percentage, "-" before the user arrived. */
void
put_part(const Scenario &s, std::size_t i, int half_life, double part)
{
	if (half_life < s.users[i].arrives)
		fputs(" | -", stdout);
	else
		printf(" | %.1f%%", 100 * part);
}

/* One scenario's table: a row a half-life, a column a user. */
void
print_table(const Scenario &s, const ConvergeSetup &setup)
{
	ConvergeTrace t = run(s, setup);
	const auto h = static_cast<std::size_t>(setup.half_life);

	printf("### %s\n\n| %s", s.title, _("half-life"));
	for (std::size_t i = 0; i < t.users; i++)
		printf(" | %s", s.users[i].name);
	fputs(" |\n|---:", stdout);
	for (std::size_t i = 0; i < t.users; i++)
		fputs("|---:", stdout);
	fputs("|\n", stdout);
	for (int k = 0; k < s.half_lives; k++) {
		auto from = static_cast<std::size_t>(k) * h;
		printf("| %d", k + 1);
		for (std::size_t i = 0; i < t.users; i++)
			put_part(s, i, k, tulmtest::cpu_part(t, i, from,
			    from + h));
		fputs(" |\n", stdout);
	}
	printf("| %s", _("due"));
	for (std::size_t i = 0; i < t.users; i++)
		printf(" | %.1f%%", 100 * s.users[i].due);
	fputs(" |\n\n", stdout);
}

/*
 * One scenario run by run, at the middle of each run's interval in
 * half-lives; "-" before a user arrived.
 */
void
print_runs(const Scenario &s, const ConvergeSetup &setup)
{
	ConvergeTrace t = run(s, setup);
	const auto h = static_cast<std::size_t>(setup.half_life);

	fputs(_("half-lives"), stdout);
	for (std::size_t i = 0; i < t.users; i++)
		printf(" %s", s.users[i].name);
	putchar('\n');
	for (std::size_t r = 0; r < t.cpu.size(); r++) {
		const auto k = static_cast<int>(r / h);

		printf("%.4f", (static_cast<double>(r) + 0.5) /
		    setup.half_life);
		for (std::size_t i = 0; i < t.users; i++)
			if (k < s.users[i].arrives)
				fputs(" -", stdout);
			else
				printf(" %.5f", tulmtest::cpu_part(t, i, r,
				    r + 1));
		putchar('\n');
	}
}

bool
kind_of(const char *name, ConvergeSetup *setup)
{
	for (const auto &row : tulmtest::CG_KINDS)
		if (strcmp(row.name, name) == 0) {
			setup->kind = row.kind;
			return true;
		}
	return false;
}

} // namespace

int
main(int argc, char **argv)
{
	static constexpr LimIntRule runs_rule = { 10, 0, 1, 1000 };
	ConvergeSetup setup;
	const char *data = nullptr;
	bool list = false;
	unsigned long long runs;
	int c;

	limStartup(argc, argv, "TULM_converge", "converge", true);
	while ((c = getopt(argc, argv, "k:or:ld:")) != -1)
		switch (c) {
		case 'k':
			if (!kind_of(optarg, &setup))
				usage();
			break;
		case 'o':
			setup.systemd = false;
			break;
		case 'r':
			if (limScanInteger(optarg, &runs_rule, &runs) != 0)
				usage();
			setup.half_life = static_cast<int>(runs);
			break;
		case 'l':
			list = true;
			break;
		case 'd':
			data = optarg;
			break;
		default:
			usage();
		}
	if ((list || data != nullptr) && (optind < argc ||
	    (list && data != nullptr)))
		usage();
	if (list) {
		for (const Scenario &s : tulmtest::SCENARIOS)
			printf("%s\t%s\n", s.name, s.title);
		return 0;
	}
	if (data != nullptr) {
		print_runs(*scenario(data), setup);
		return 0;
	}
	if (optind == argc)
		for (const Scenario &s : tulmtest::SCENARIOS)
			print_table(s, setup);
	for (int i = optind; i < argc; i++)
		print_table(*scenario(argv[i]), setup);
	return 0;
}
