/*
 * The German translation in a German locale built for the tests: the
 * report, a usage text and fatal messages of each domain, and numbers in
 * the locale's own syntax.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sim.h"
#include "width.h"

using tulmtest::Result;
using tulmtest::RunOptions;
using tulmtest::SimRoot;

namespace {

RunOptions
german()
{
	RunOptions opt;
	opt.env = { "LOCPATH=" TULM_TEST_LOCPATH, "LC_ALL=de_DE.UTF-8" };
	return opt;
}

/* The label justified to the widest of its array, by display columns. */
std::string
just(const std::string &label, const std::vector<std::string> &array,
    bool right = false)
{
	int width = 0;

	for (const std::string &l : array)
		width = std::max(width, i18ntest::columns(l));
	std::string pad(static_cast<size_t>(width - i18ntest::columns(label)),
	    ' ');
	return right ? pad + label : label + pad;
}

const std::vector<std::string> PARAMETERS = { "max. Benutzer",
	"aktive Benutzer", "aktive Gruppen", "Laufrate des Planers",
	"Anzahl eingerichteter Lnodes" };
const std::vector<std::string> PRIORITIES = { "hohe Priorität",
	"mittlere Priorität", "niedrige Priorität" };
const std::vector<std::string> FACTORS = { "Kleinster Gruppenanteilsfaktor",
	"Größter Benutzeranteilsfaktor", "Anteilsfaktor für Async-nice",
	"Höchstwert für normalen Verbrauch",
	"Höchstwert für normales p_sharepri",
	"Höchstwert für Leerlauf-p_sharepri",
	"Spitzenwert des normalen Verbrauchs", "Spitzenwert des p_sharepri",
	"Cache-Treffer auf gültige Lnodes",
	"Cache-Treffer auf ungültige Lnodes", "Cache-Fehlgriffe",
	"Anzahl ersetzter Lnodes" };

std::string
parameter(int row, const std::string &value)
{
	return just(PARAMETERS[static_cast<size_t>(row)], PARAMETERS) +
	    " = " + value + "\n";
}

std::string
factor(int row, const std::string &value)
{
	return just(FACTORS[static_cast<size_t>(row)], FACTORS) + " = " +
	    value + "\n";
}

std::string
priority(int row, const std::string &rest)
{
	return just(PRIORITIES[static_cast<size_t>(row)], PRIORITIES, true) +
	    rest + "\n";
}

TEST(German, ReportAtLevelThree)
{
	SimRoot sim;
	Result r = sim.tulmadm({ "show", "-V", "3" }, german());
	const std::string expected =
	    "Planungsschalter = +SHARE, +LIMITS, -adjgroups, -limshare, "
	    "-fileopen\n"
	    "Leerlauf-Lnode = tulmidle\n"
	    "Verlorene Lnode = tulmlost\n"
	    "\n"
	    "Halbwertszeit des Verbrauchsabbaus = 2,0 Stunden,\n"
	    "\t(0,999614992367 - Einheiten zu 4 Sekunden, 0,999999037296 - "
	    "Einheiten zu 100 Hz),\n"
	    "\n" +
	    parameter(0, "100") + parameter(1, "0") + parameter(2, "0") +
	    parameter(3, "4 Sekunden") + parameter(4, "64") +
	    "\n"
	    "Abbaurate der Prozesspriorität, nach \"nice\" gewichtet:-\n" +
	    priority(0, " (nice -20) 0,8697 (Halbwertszeit   5,0 Sekunden)") +
	    priority(1, " (nice   0) 0,9330 (Halbwertszeit  10,0 Sekunden)") +
	    priority(2, " (nice  19) 0,9931 (Halbwertszeit 100,0 Sekunden)") +
	    "\n" +
	    factor(0, "0,500") + factor(1, "2,000") + factor(2, "1,000e-01") +
	    "\n" +
	    factor(3, "1,000e+12") + factor(4, "5,000e+09") +
	    factor(5, "1,000e+10") +
	    "\n" +
	    factor(8, "0") + factor(9, "0") + factor(10, "0") +
	    factor(11, "0") +
	    "\n"
	    "Vorgegebene Systemschalter =  -nologin, -rlimit, -share, -admin\n";

	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, expected);
	EXPECT_EQ(r.err, "");

	Result en = sim.tulmadm({ "show", "-V", "3" });
	EXPECT_GE(i18ntest::expect_lined_up(en.out, r.out), 5);
}

TEST(German, UsageText)
{
	SimRoot sim;
	Result r = sim.tulmadm({ "bogus" }, german());

	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err,
	    "Aufruf:\n"
	    "\ttulmadm\n"
	    "\ttulmadm show [-d|-i] Modus\n"
	    "\ttulmadm show [-v|-V Stufe] [-d|-i]\n"
	    "\ttulmadm set [-v|-V Stufe] -d\n"
	    "\ttulmadm set [-v|-V Stufe] [-d] [-f Dateiname] "
	    "Modus[={y|n}]:...\n"
	    "\ttulmadm set [-v|-V Stufe] [-d] Parameter[=Wert]:...\n"
	    "Modi:\n"
	    "\tshare, limits, fileopen, adjgroups, limshare\n"
	    "Parameter:\n"
	    "\tdelta, maxpri, maxuserpri, maxusage, usagedecay\n"
	    "\tpridecay, maxushare, asyncnice, lost, idle\n");
}

/* A fatal message of each domain: the command's, the module's, the library's. */
TEST(German, FatalMessages)
{
	SimRoot sim;
	const std::string before = sim.limits();
	const struct {
		std::vector<std::string> argv;
		int status;
		std::string err_end;
	} cases[] = {
		{ { "tulmadm", "set", "lost=nosuch" }, 2,
		    "tulmadm: Den Benutzer „nosuch“ für die verlorene Lnode "
		    "gibt es nicht\n" },
		{ { "tulmadm", "set", "delta=-4" }, 2,
		    "tulmadm: delta darf nicht negativ sein\n" },
		{ { "tulmadm", "set", "usagedecay=1x" }, 2,
		    "  z.B. +12h =1w1d -364d23h59m59s\n"
		    "tulmadm: ungültige Zeitspanne: 1x\n" },
		{ { "scanvals", "fmttime", "x" }, 2,
		    "scanvals: fmttime: keine vorzeichenbehaftete "
		    "32-Bit-Dezimalzahl: x\n" },
		{ { "limsim", "get", "nosuch" }, 2,
		    "limsim: unbekanntes Feld „nosuch“\n" },
	};

	for (const auto &c : cases) {
		Result r = sim.run(c.argv, german());
		SCOPED_TRACE(c.argv[0] + " " + c.argv[1] + " " + c.argv[2]);
		EXPECT_EQ(r.status, c.status);
		ASSERT_GE(r.err.size(), c.err_end.size()) << r.err;
		EXPECT_EQ(r.err.substr(r.err.size() - c.err_end.size()),
		    c.err_end);
	}
	EXPECT_EQ(sim.limits(), before);
}

/* Numbers are read in the locale's syntax, with its decimal comma. */
TEST(German, NumbersTakeTheDecimalComma)
{
	SimRoot sim;

	Result r = sim.tulmadm({ "set", "maxushare=2,5" }, german());
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(sim.get("maxushare"), "2.5");
	r = sim.tulmadm({ "set", "maxushare=3.5" }, german());
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.err.substr(0, 28), "tulmadm: Fehlerhafte Zahl: 3") << r.err;
	EXPECT_EQ(sim.get("maxushare"), "2.5");
	r = sim.scanvals({ "interval", "1h30m" }, german());
	EXPECT_EQ(r.out, "5400\n") << "the unit symbols are kept";
	r = sim.scanvals({ "flag", "Löschen" }, german());
	EXPECT_EQ(r.out, "2\n") << r.err;
}

/*
 * Items are written with the numbers of C, so that a file reads back in
 * every language; the report after them has the locale's numbers again.
 */
TEST(German, SavedItemsInEveryLanguage)
{
	SimRoot sim, fresh, plain;
	RunOptions in = german();

	ASSERT_EQ(sim.tulmadm({ "set", "maxushare=2,5:usagedecay=2,5:"
	    "pridecay=2,5:1000" }, german()).status, 0);
	Result saved = sim.tulmadm({ "show", "-s" }, german());
	EXPECT_EQ(saved.out.substr(0, saved.out.find("\ndelta=")),
	    "# tulmadm show -s: die Einstellungen der aktuellen Struktur des "
	    "Kerns\nshare=y\nlimits=y\nfileopen=n\nadjgroups=n\nlimshare=n");
	EXPECT_NE(saved.out.find("\nusagedecay=2.5\npridecay=2.5:1000\n"
	    "maxushare=2.5\n"), std::string::npos) << saved.out;

	in.input = saved.out;
	Result r = fresh.tulmadm({ "set", "-v", "-F", "-" }, in);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_NE(r.out.find("Halbwertszeit des Verbrauchsabbaus = 2,5"),
	    std::string::npos) << r.out;
	EXPECT_EQ(fresh.limits(), sim.limits());
	r = plain.tulmadm({ "set", "-F", "-" }, in);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(plain.limits(), sim.limits());

	sim.poke({ "maxpri=-5" });
	EXPECT_NE(sim.tulmadm({ "show", "-s" }, german()).out.find(
	    "\n# nicht genau wiederherzustellen: maxpri = -5; der Eintrag "
	    "maxpri entfällt\n"), std::string::npos);
	in.input = "delta=x\n";
	r = sim.tulmadm({ "set", "-F", "-" }, in);
	EXPECT_EQ(r.err, "tulmadm: (Standardeingabe):1: Fehlerhafte Zahl: x\n");
	r = sim.tulmadm({ "set", "-F", "/nonexistent" }, german());
	EXPECT_EQ(r.err.substr(0, 67), "tulmadm: Die Eintragsdatei "
	    "/nonexistent kann nicht gelesen werden: ") << r.err;
}

} // namespace
