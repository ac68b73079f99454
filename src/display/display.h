/*
 * What the status report, its charges table and the JSON form of the
 * structure share inside the display folder: the rows they list and the
 * values they derive, computed in one place so that the forms agree.
 */
#ifndef TULM_DISPLAY_H
#define TULM_DISPLAY_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "idents.h"
#include "liblim.h"

/*
 * A table of rows that each have a label and a form, the rest of the row:
 * labels_of gives the labels as the label array the library translates,
 * untranslated until it fills them, and forms_of the forms, both in the
 * order of the rows and made at compile time, so that row i's label and
 * form are element i of each.  The table itself is then read only by the
 * compiler: a pointer in data the program reads costs a relocation at
 * every start.  The rows write N_("..."): the catalogue is extracted with
 * the N_ keyword only.
 */
template <typename Row, std::size_t N>
constexpr std::array<TransLabel, N + 1>
labels_of(const Row (&rows)[N])
{
	std::array<TransLabel, N + 1> labels{};

	for (std::size_t i = 0; i < N; i++)
		labels[i] = TransLabel{ rows[i].label, 0, nullptr, 0 };
	return labels;
}

template <typename Row, std::size_t N>
constexpr std::array<decltype(Row::form), N>
forms_of(const Row (&rows)[N])
{
	std::array<decltype(Row::form), N> forms{};

	for (std::size_t i = 0; i < N; i++)
		forms[i] = rows[i].form;
	return forms;
}

/* Writes "+NAME" (set, lower case raised) or "-name" to standard output. */
void PrintFlag(const char *name, int set);

/* 1 when pidents has a row of that untranslated name without IDENT_UNIMPL. */
int parameter_implemented(const char *name);

/* The charges of the five event classes; level is the report's verbosity. */
void print_charges_table(int level);

/* The user name of a uid, from the password database; null when none. */
const char *user_name(uint32_t uid);

/* The usage half-life in seconds: usage_decay applies once per delta. */
double usage_half_life(void);

/* The priority decay of a process of one nice value. */
struct NiceRow {
	int nice;
	double factor;	  /* per second */
	double half_life; /* seconds */
};

constexpr int NICE_ROWS = 3; /* nice -20, 0 and 19 */
void priority_decay_rows(NiceRow rows[NICE_ROWS]);

constexpr unsigned MODE_BITS = 16; /* the bits of Ls.flags a mode may be */

/*
 * Calls fn(row, bit) for each mode the report lists, in bit order.  Only
 * the bits that some row names take a pass over the table.
 */
template <typename Fn>
void
walk_listed_modes(Fn fn)
{
	uint32_t named = 0;

	for (const FlagIdent *f = fidents; f->name != nullptr; f++)
		named |= f->mask;
	for (unsigned b = 0; b < MODE_BITS; b++) {
		if (!(named & 1u << b))
			continue;
		for (const FlagIdent *f = fidents; f->name != nullptr; f++)
			if (f->mask == 1u << b &&
			    ident_listed(f->attr, LIST_REPORT))
				fn(f, b);
	}
}

/* A system flag of the configuration, as the default flag list shows it. */
struct SystemFlag {
	const char *config_name; /* as the configuration names it */
	const char *name;	 /* without its "flag." prefix */
	unsigned slot;
	int code; /* its default in default_sys_flags; -1 past that word */
};

/*
 * The next flag the default flag list shows, from a cursor limRewind set;
 * false after the last.  The texts point into _Lstring.
 */
bool next_system_flag(LimCursor *cursor, SystemFlag *flag);

/* One column of the charges table. */
struct ChargeColumn {
	const char *name; /* the event class, untranslated */
	uint32_t cost;
	uint64_t count;
	double percent; /* of all the shown classes' charges */
	bool shown;	/* implemented, or revealed by -R */
};

constexpr int CHARGE_CLASSES = 5;

/* The classes in column order; returns how many are shown. */
int charge_columns(ChargeColumn columns[CHARGE_CLASSES]);

#endif
