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
#include <string>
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
	LimKernel k;
	size_t len;
	char *text = nullptr, *path = limSimKernelPath(LIM_KERNEL_SCHED);
	int e = ENOENT;
	bool ok;

	if (limSimLock(&k, false) == 0) {
		text = limSimReadAllAt(k.dir, LIM_KERNEL_SCHED, &len);
		e = errno;
		limSimUnlock(&k);
	}
	if (text == nullptr && e == ENOENT)
		QuonError(0, _("%s: no run of the scheduler yet"), path);
	else if (text == nullptr)
		QuonError(0, "%s: %s", path, strerror(e));
	ok = text != nullptr && state_parse(path, std::string(text, len),
	    s) == 0;
	free(text);
	free(path);
	return ok;
}

void
print_table(const State *s)
{
	/* TRANSLATORS: the heads of tulmd status; keep the columns aligned */
	fputs(_("NAME         UID GROUP      SHARES ENTITLEMENT        USAGE "
	    "   SHAREPRI WEIGHT    CPU\n"), stdout);
	for (const StateUser &u : s->users) {
		printf("%-10s %5u %-10s", name_of(u.uid).c_str(), u.uid,
		    name_of(u.group).c_str());
		if (!u.active) {
			printf(" %6u %11s %12.6g %11s %6s %6s\n", u.shares, "-",
			    u.usage, "-", "-", "-");
			continue;
		}
		printf(" %6u %11.6f %12.6g %11.6g %6s %5.1f%%\n", u.shares,
		    u.entitlement, u.usage, u.sharepri, u.idle ? "idle" :
		    std::to_string(u.weight).c_str(), 100 * u.cpu_share);
	}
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
