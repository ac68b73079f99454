/*
 * The lnode table of the last run: each user's name, uid, the group of its
 * lnode, shares, entitlement, usage, share priority, weight and its CPU
 * share of the run, from the state the run left in the kernel directory.
 */
#include "status.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include "lim_internal.h"
#include "lim_sim.h"
#include "liblim.h"
#include "state.h"

namespace {

/* A user's name, or its uid where it has none. */
std::string
name_of(int64_t uid)
{
	struct passwd *pw;

	if (uid < 0)
		return "-";
	pw = getpwuid(static_cast<uid_t>(uid));
	return pw != nullptr ? pw->pw_name : std::to_string(uid);
}

/* The state of the last run; false after a message when there is none. */
bool
last_run(State *s)
{
	char *path = limSimKernelPath(LIM_KERNEL_SCHED);
	int rc = state_load(path, s), e = errno;

	if (rc < 0 && e == ENOENT)
		QuonError(0, _("%s: no run of the scheduler yet"), path);
	else if (rc < 0)
		QuonError(0, "%s: %s", path, strerror(e));
	free(path);
	return rc == 0;
}

/* A cell of a user's row, formatted into buf. */
typedef void (*Cell)(const StateUser &u, char *buf, size_t size);

/* The name of a uid of the row: the user's own, or its lnode's group's. */
template <auto Uid>
void
cell_name(const StateUser &u, char *buf, size_t size)
{
	snprintf(buf, size, "%s", name_of(u.*Uid).c_str());
}

template <auto Field>
void
cell_number(const StateUser &u, char *buf, size_t size)
{
	snprintf(buf, size, "%u", u.*Field);
}

void
cell_entitlement(const StateUser &u, char *buf, size_t size)
{
	snprintf(buf, size, u.active ? "%.6f" : "-", u.entitlement);
}

void
cell_usage(const StateUser &u, char *buf, size_t size)
{
	snprintf(buf, size, "%.6g", u.usage);
}

void
cell_sharepri(const StateUser &u, char *buf, size_t size)
{
	snprintf(buf, size, u.active ? "%.6g" : "-", u.sharepri);
}

void
cell_weight(const StateUser &u, char *buf, size_t size)
{
	if (!u.active)
		snprintf(buf, size, "-");
	else if (u.idle)
		snprintf(buf, size, "%s", _("idle"));
	else
		snprintf(buf, size, "%u", u.weight);
}

void
cell_cpu(const StateUser &u, char *buf, size_t size)
{
	snprintf(buf, size, u.active ? "%.1f%%" : "-", 100 * u.cpu_share);
}

/*
 * The columns of the table: each as wide as its widest cell or head, text
 * to the left and numbers to the right.
 */
const struct Column {
	const char *head;
	Cell cell;
	bool right;
} columns[] = {
	{ N_("NAME"),        cell_name<&StateUser::uid>,        false },
	{ N_("UID"),         cell_number<&StateUser::uid>,      true },
	{ N_("GROUP"),       cell_name<&StateUser::group>,      false },
	{ N_("SHARES"),      cell_number<&StateUser::shares>,   true },
	{ N_("ENTITLEMENT"), cell_entitlement,                  true },
	{ N_("USAGE"),       cell_usage,                        true },
	{ N_("SHAREPRI"),    cell_sharepri,                     true },
	{ N_("WEIGHT"),      cell_weight,                       true },
	{ N_("CPU"),         cell_cpu,                          true },
};

void
print_row(const std::vector<std::string> &cells, const int *widths)
{
	for (size_t c = 0; c < std::size(columns); c++) {
		bool last = c + 1 == std::size(columns);
		fputs(c > 0 ? " " : "", stdout);
		/* the last column of text needs no blanks after it */
		if (!columns[c].right && last)
			fputs(cells[c].c_str(), stdout);
		else
			fputs(mbs_just(cells[c].c_str(), widths[c],
			    columns[c].right ? 1 : 0), stdout);
	}
	putchar('\n');
}

void
print_table(const State *s)
{
	std::vector<std::vector<std::string>> rows;
	int widths[std::size(columns)];
	char buf[128];

	rows.emplace_back();
	for (size_t c = 0; c < std::size(columns); c++) {
		rows.back().push_back(_(columns[c].head));
		widths[c] = mbs_width(rows.back().back().c_str());
	}
	for (const StateUser &u : s->users) {
		rows.emplace_back();
		for (size_t c = 0; c < std::size(columns); c++) {
			columns[c].cell(u, buf, sizeof buf);
			rows.back().push_back(buf);
			widths[c] = std::max(widths[c], mbs_width(buf));
		}
	}
	for (const auto &row : rows)
		print_row(row, widths);
}

void
print_json(const State *s)
{
	nlohmann::json users = nlohmann::json::array();

	for (const StateUser &u : s->users)
		users.push_back({
		    { "name", name_of(u.uid) },
		    { "uid", u.uid },
		    { "lnode", u.lnode },
		    { "group", u.group < 0 ? nullptr :
			nlohmann::json(name_of(u.group)) },
		    { "shares", u.shares },
		    { "active", u.active },
		    { "entitlement", u.entitlement },
		    { "usage", u.usage },
		    { "sharepri", u.sharepri },
		    { "weight", u.weight },
		    { "idle", u.idle },
		    { "cpu_share", u.cpu_share },
		});
	nlohmann::json doc = {
		{ "runs", s->runs },
		{ "time", s->time },
		{ "version", s->version },
		{ "layout", s->layout },
		{ "users", users },
	};
	std::string text = doc.dump(isatty(STDOUT_FILENO) ? 2 : -1, ' ',
	    false, nlohmann::json::error_handler_t::replace);
	puts(text.c_str());
}

} // namespace

int
show_status(bool json)
{
	State s;

	if (!last_run(&s))
		return 1;
	if (json)
		print_json(&s);
	else
		print_table(&s);
	return 0;
}
