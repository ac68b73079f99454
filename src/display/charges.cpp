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

/* Each heading is also the name of the parameter that sets its class's cost. */
static constinit TransLabel heading_tbl[] = {
	label(N_("swtch")),
	label(N_("bio")),
	label(N_("tio")),
	label(N_("tick")),
	label(N_("click")),
	{ nullptr, 0, nullptr, 0 },
};

static constinit TransLabel row_tbl[] = {
	label(N_("Charge:")),
	label(N_("Costs:")),
	label(N_("Counts:")),
	{ nullptr, 0, nullptr, 0 },
};

enum { ROW_CHARGE, ROW_COSTS, ROW_COUNTS };

/* The fields of each class, in the order of heading_tbl. */
static constexpr struct ChargeClass {
	uint32_t KernelLimits::*cost;
	uint64_t KernelLimits::*count;
} classes[] = {
/*	  cost                       count */
	{ &KernelLimits::swtch_cost, &KernelLimits::swtch_count },
	{ &KernelLimits::bio_cost,   &KernelLimits::bio_count },
	{ &KernelLimits::tio_cost,   &KernelLimits::tio_count },
	{ &KernelLimits::tick_cost,  &KernelLimits::tick_count },
	{ &KernelLimits::click_cost, &KernelLimits::click_count },
};
static_assert(std::size(classes) + 1 == std::size(heading_tbl));
static_assert(std::size(classes) == CHARGE_CLASSES);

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

	for (int cls = 0; cls < CHARGE_CLASSES; cls++) {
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

void
print_charges_table(int level)
{
	ChargeColumn col[CHARGE_CLASSES];
	int hw, rw;

	if (charge_columns(col) == 0)
		return;
	hw = trans_and_set_lengths_array(heading_tbl);
	rw = trans_and_set_lengths_array(row_tbl);
	if (hw < MIN_CELL)
		hw = MIN_CELL;

	printf("\n%*s", rw, "");
	for (int cls = 0; cls < CHARGE_CLASSES; cls++)
		if (col[cls].shown)
			printf(" %s", mbs_just(heading_tbl[cls].trans, hw, 1));
	printf("\n");

	fputs(mbs_just(row_tbl[ROW_CHARGE].trans, rw, 1), stdout);
	for (const ChargeColumn &c : col)
		if (c.shown)
			printf(" %*.0f%%", hw - 1, c.percent);
	printf("\n");
	if (level <= 1)
		return;

	fputs(mbs_just(row_tbl[ROW_COSTS].trans, rw, 1), stdout);
	for (const ChargeColumn &c : col)
		if (c.shown)
			printf(" %*u", hw, c.cost);
	printf("\n");
	fputs(mbs_just(row_tbl[ROW_COUNTS].trans, rw, 1), stdout);
	for (const ChargeColumn &c : col)
		if (c.shown)
			printf(" %*.0f", hw, static_cast<double>(c.count));
	printf("\n");
}
