/*
 * scan_cost KIND BYTES REPEATS: one scanner run REPEATS times over an input
 * of BYTES bytes, for counting instructions from outside (bench/instructions).
 * Two counts of the same total bytes, one long input against many short
 * ones, tell whether the cost per byte stays the same.
 *
 *   interval  "0s" components        lookup   a flag word that never ends
 *   digits    a digit string         lines    long and short lines
 *   date      a date no format takes (BYTES unused)
 *   strptime  the same text tried with strptime on every format, directly
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "lim_internal.h"
#include "liblim.h"
#include "scanvals.h"
#include "scanvals_int.h"
#include "strptime_table.h"

namespace {

/* The input of a kind: piece repeated up to bytes. */
std::string
input(const char *piece, size_t bytes)
{
	std::string text;

	while (text.size() < bytes)
		text += piece;
	text.resize(bytes);
	return text;
}

int
interval(const std::string &text)
{
	int seconds;

	return scanvals::scaninterval(text.c_str(), &seconds);
}

int
lookup(const std::string &text)
{
	int value;

	return scanvals::lookup_token(text.c_str(), scanvals::flag_values,
	    &value, 0);
}

int
digits(const std::string &text)
{
	scanvals::ScanValue v{};

	v.type = 0x1000005;
	return scanvals::scannum(text.c_str(), &v);
}

int
lines(const std::string &text)
{
	FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
	int n = 0;

	if (f == nullptr)
		return -1;
	while (scanvals::getline(f) != nullptr)
		n++;
	fclose(f);
	return n;
}

int
date(const std::string &)
{
	int32_t t;

	return scanvals::scandate("x", &t);
}

int
strptime_x(const std::string &)
{
	return strptime_table("x");
}

/* lines of 990 and of 5 bytes in turn */
const std::string mixed_lines = std::string(990, 'x') + "\nshort\n";

const struct {
	const char *kind;
	const char *piece; /* repeated to make the input */
	int (*scan)(const std::string &text);
} kinds[] = {
	{ "interval", "0s", interval },
	{ "lookup", "x", lookup },
	{ "digits", "9", digits },
	{ "lines", mixed_lines.c_str(), lines },
	{ "date", "", date },
	{ "strptime", "", strptime_x },
};

} // namespace

int
main(int argc, char **argv)
{
	if (argc != 4) {
		fputs("usage: scan_cost KIND BYTES REPEATS\n", stderr);
		return 2;
	}
	for (const auto &k : kinds)
		if (strcmp(k.kind, argv[1]) == 0) {
			std::string text = *k.piece == '\0' ? std::string() :
			    input(k.piece, strtoul(argv[2], nullptr, 10));
			long repeats = strtol(argv[3], nullptr, 10);
			int result = 0;

			for (long i = 0; i < repeats; i++)
				result += k.scan(text);
			return result == 12345 ? 1 : 0; /* keeps the loops */
		}
	return 2;
}
