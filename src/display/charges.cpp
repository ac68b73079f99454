/*
 * The charges table of the status report: one column per event class whose
 * cost parameter this system implements (every class under -R), the share of
 * all charges in percent, and at level 2 and up the costs and the counts.
 */
#include "display.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "idents.h"
#include "liblim.h"
#include "tulmadm.h"

/*
 * The event classes in column order, with their fields.  Each heading is
 * also the name of the parameter that sets its class's cost.
 */
static constexpr struct ChargeClass {
	const char *label;
	struct {
		uint32_t KernelLimits::*cost;
		uint64_t KernelLimits::*count;
	} form;
} class_rows[] = {
/*	  label            cost                       count */
	{ N_("swtch"), { &KernelLimits::swtch_cost, &KernelLimits::swtch_count } },
	{ N_("bio"),   { &KernelLimits::bio_cost,   &KernelLimits::bio_count } },
	{ N_("tio"),   { &KernelLimits::tio_cost,   &KernelLimits::tio_count } },
	{ N_("tick"),  { &KernelLimits::tick_cost,  &KernelLimits::tick_count } },
	{ N_("click"), { &KernelLimits::click_cost, &KernelLimits::click_count } },
};
static_assert(std::size(class_rows) == CHARGE_CLASSES);

/* How the cells of a row are written. */
enum Cell {
	PERCENT, /* the share of all charges, "%" in the last column */
	COST,
	COUNT,
};

/* The rows under the headings. */
static constexpr struct ChargeRow {
	const char *label;
	struct {
		Cell cell;
		int level; /* the lowest verbosity that shows the row */
	} form;
} charge_rows[] = {
/*	  label              cell     level */
	{ N_("Charge:"), { PERCENT, 0 } },
	{ N_("Costs:"),  { COST,    2 } },
	{ N_("Counts:"), { COUNT,   2 } },
};

static constinit auto heading_tbl = labels_of(class_rows);
static constinit auto row_tbl = labels_of(charge_rows);
static constexpr auto classes = forms_of(class_rows);
static constexpr auto rows = forms_of(charge_rows);

/* The total is summed in this order; double sums depend on it. */
static constexpr int total_order[] = { 1, 2, 3, 0, 4 };

/* Narrower headings still get cells of this many columns. */
constexpr int MIN_CELL = 13;

int
parameter_implemented(const char *name)
{
	for (const ParamIdent *p = pidents; p->name != nullptr; p++)
		if (strcmp(p->name, name) == 0)
			return (p->attr & IDENT_UNIMPL) == 0;
	return 0;
}

/*
 * A class's charge is count x cost, both as doubles; its percentage is
 * count x (cost x 100 / total), in that order, 0 when the total is 0.
 */
int
charge_columns(ChargeColumn columns[CHARGE_CLASSES])
{
	double total = 0.0, scale;
	int shown = 0;

	for (std::size_t cls = 0; cls < classes.size(); cls++) {
		ChargeColumn &c = columns[cls];

		c.name = heading_tbl[cls].msgid;
		c.cost = Ls.*classes[cls].cost;
		c.count = Ls.*classes[cls].count;
		/* listed as its cost parameter: implemented, or not */
		c.shown = ident_listed(parameter_implemented(c.name) ?
		    0 : uint32_t{ IDENT_UNIMPL }, LIST_CHARGES);
	}
	for (int cls : total_order) {
		if (!columns[cls].shown)
			continue;
		shown++;
		total += static_cast<double>(columns[cls].count) *
		    static_cast<double>(columns[cls].cost);
	}
	scale = total != 0.0 ? 100 / total : 0;
	for (int cls = 0; cls < CHARGE_CLASSES; cls++)
		columns[cls].percent = static_cast<double>(columns[cls].count) *
		    (static_cast<double>(columns[cls].cost) * scale);
	return shown;
}

static void
print_cell(Cell cell, const ChargeColumn &c, int width)
{
	switch (cell) {
	case PERCENT:
		printf(" %*.0f%%", width - 1, c.percent);
		break;
	case COST:
		printf(" %*u", width, c.cost);
		break;
	case COUNT:
		printf(" %*.0f", width, static_cast<double>(c.count));
		break;
	}
}

/* Every cell is a blank and hw columns; the labels' column is rw wide. */
void
print_charges_table(int level)
{
	ChargeColumn col[CHARGE_CLASSES];
	int hw, rw;

	if (charge_columns(col) == 0)
		return;
	hw = trans_and_set_lengths_array(heading_tbl.data());
	rw = trans_and_set_lengths_array(row_tbl.data());
	if (hw < MIN_CELL)
		hw = MIN_CELL;

	printf("\n%*s", rw, "");
	for (std::size_t cls = 0; cls < std::size(col); cls++)
		if (col[cls].shown)
			printf(" %s", mbs_just(heading_tbl[cls].trans, hw, 1));
	printf("\n");
	for (std::size_t r = 0; r < rows.size(); r++) {
		if (level < rows[r].level)
			continue;
		fputs(mbs_just(row_tbl[r].trans, rw, 1), stdout);
		for (const ChargeColumn &c : col)
			if (c.shown)
				print_cell(rows[r].cell, c, hw);
		printf("\n");
	}
}
