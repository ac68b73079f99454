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

static bool
shown(int cls)
{
	return revealed != 0 || parameter_implemented(heading_tbl[cls].msgid);
}

static double
cost_of(int cls)
{
	return static_cast<double>(Ls.*classes[cls].cost);
}

static double
count_of(int cls)
{
	return static_cast<double>(Ls.*classes[cls].count);
}

void
print_charges_table(int level)
{
	int hw = trans_and_set_lengths_array(heading_tbl);
	int rw = trans_and_set_lengths_array(row_tbl);
	double total = 0.0, scale;
	int columns = 0;

	if (hw < MIN_CELL)
		hw = MIN_CELL;
	for (int cls : total_order) {
		if (!shown(cls))
			continue;
		columns++;
		total += count_of(cls) * cost_of(cls);
	}
	if (columns == 0)
		return;
	scale = total != 0.0 ? 100 / total : 0;

	printf("\n%*s", rw, "");
	for (int cls = 0; heading_tbl[cls].trans != nullptr; cls++)
		if (shown(cls))
			printf(" %s", mbs_just(heading_tbl[cls].trans, hw, 1));
	printf("\n");

	fputs(mbs_just(row_tbl[ROW_CHARGE].trans, rw, 1), stdout);
	for (int cls = 0; cls < static_cast<int>(std::size(classes)); cls++)
		if (shown(cls))
			printf(" %*.0f%%", hw - 1,
			    count_of(cls) * (cost_of(cls) * scale));
	printf("\n");
	if (level <= 1)
		return;

	fputs(mbs_just(row_tbl[ROW_COSTS].trans, rw, 1), stdout);
	for (int cls = 0; cls < static_cast<int>(std::size(classes)); cls++)
		if (shown(cls))
			printf(" %*u", hw, Ls.*classes[cls].cost);
	printf("\n");
	fputs(mbs_just(row_tbl[ROW_COUNTS].trans, rw, 1), stdout);
	for (int cls = 0; cls < static_cast<int>(std::size(classes)); cls++)
		if (shown(cls))
			printf(" %*.0f", hw, count_of(cls));
	printf("\n");
}
