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

#include "liblim.h"
#include "scanvals.h"

LIM_PROGRAM_GLOBALS;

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
run(const char *kind, size_t bytes, long repeats)
{
	int result = 0;

	if (strcmp(kind, "interval") == 0) {
		std::string text = input("0s", bytes);
		int seconds;
		for (long i = 0; i < repeats; i++)
			result += scanvals::scaninterval(text.c_str(), &seconds);
	} else if (strcmp(kind, "lookup") == 0) {
		std::string text = input("x", bytes);
		int value;
		for (long i = 0; i < repeats; i++)
			result += scanvals::lookup_token(text.c_str(),
			    scanvals::flag_values, &value, 0);
	} else if (strcmp(kind, "digits") == 0) {
		std::string text = input("9", bytes);
		for (long i = 0; i < repeats; i++) {
			scanvals::ScanValue v{};
			v.type = 0x1000005;
			result += scanvals::scannum(text.c_str(), &v);
		}
	} else if (strcmp(kind, "lines") == 0) {
		std::string text = input(std::string(990, 'x').append("\nshort\n")
					     .c_str(), bytes);
		for (long i = 0; i < repeats; i++) {
			FILE *f = fmemopen(text.data(), text.size(), "r");
			if (f == nullptr)
				return 2;
			while (scanvals::getline(f) != nullptr)
				result++;
			fclose(f);
		}
	} else if (strcmp(kind, "date") == 0) {
		int32_t t;
		for (long i = 0; i < repeats; i++)
			result += scanvals::scandate("x", &t);
	} else if (strcmp(kind, "strptime") == 0) {
		for (long i = 0; i < repeats; i++)
			for (const scanvals::DateFormat *f = scanvals::formats;
			     f->format != nullptr; f++) {
				struct tm tm{};
				result += strptime("x", f->format, &tm) != nullptr;
			}
	} else
		return 2;
	return result == 12345 ? 1 : 0; /* keeps the loops */
}

} // namespace

int
main(int argc, char **argv)
{
	if (argc != 4) {
		fputs("usage: scan_cost KIND BYTES REPEATS\n", stderr);
		return 2;
	}
	return run(argv[1], strtoul(argv[2], nullptr, 10),
	    strtol(argv[3], nullptr, 10));
}
