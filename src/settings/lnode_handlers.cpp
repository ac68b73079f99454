/*
 * Handlers whose work is not a number in Ls: the owners of the lost and idle
 * lnodes, the limits database file, the configured default flags, and the
 * guard that reads the system configuration at most once.
 */
#include "handlers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>

#include "liblim.h"
#include "tulmadm.h"

const char *default_filename = "/var/tulm/tulmDB";
uid_t lostuid;
int lostuid_changed;
uid_t idleuid;
int idleuid_changed;
int fo_changed;

static bool limconf_read;

enum UserLookup { USER_FOUND, USER_UNKNOWN, USER_BAD_NUMBER };

/*
 * A user name first, then a uid when the text starts with a digit (so no
 * sign or blank leads); a number with anything after it, or too large for
 * a uid, is bad.
 */
static UserLookup
lookup_user(const char *user, uid_t *uid)
{
	static constexpr LimIntRule uids = { 10, 0, 0, UINT32_MAX };
	struct passwd *pw = getpwnam(user);
	unsigned long long n;

	if (pw != nullptr) {
		*uid = pw->pw_uid;
		return USER_FOUND;
	}
	if (*user < '0' || *user > '9')
		return USER_UNKNOWN;
	if (limScanInteger(user, &uids, &n) != 0)
		return USER_BAD_NUMBER;
	*uid = static_cast<uid_t>(n);
	return USER_FOUND;
}

/* The lost lnode may not go to root by name (root's uid is another text). */
bool
refused_owner(const char *value)
{
	return strcmp(value, "root") == 0;
}

bool
lnode_owner(const char *user, uid_t *uid)
{
	return lookup_user(user, uid) == USER_FOUND;
}

/* The value when given, else the default user the fallback names. */
static const char *
user_text(const char *value, const void *fallback)
{
	if (value != nullptr && *value != '\0')
		return value;
	return *static_cast<const char *const *>(fallback);
}

/* The uid for user; under the direct call of set -d an unknown name gives
 * the owner of the initial structure.  False when there is none. */
static bool
choose_uid(const char *user, const char *value, uint32_t initial, uid_t *uid)
{
	switch (lookup_user(user, uid)) {
	case USER_FOUND:
		return true;
	case USER_UNKNOWN:
		if (dflag && value == nullptr) {
			*uid = initial;
			return true;
		}
		return false;
	case USER_BAD_NUMBER:
		return false;
	}
	return false;
}

void
Lost(void *, const void *fallback, const char *value, const char *name)
{
	const char *user = user_text(value, fallback);

	if (value != nullptr && refused_owner(value))
		QuonErrorNumbered(1, _("%1$s lnode can not be set to \"root\"."),
		    name);
	if (*user == '\0')
		QuonErrorNumbered(1, _("%1$s should be followed by a user name or "
		    "uid."), name);
	if (!choose_uid(user, value, init_Ls.lost_uid, &lostuid))
		QuonError(1, _("Lost user '%s' doesn't exist"), user);
	lostuid_changed++;
}

void
Idle(void *, const void *fallback, const char *value, const char *name)
{
	const char *user = user_text(value, fallback);

	if (*user == '\0')
		QuonErrorNumbered(1, _("%1$s should be followed by a user name or "
		    "uid.\n"), name);
	if (!choose_uid(user, value, init_Ls.idle_uid, &idleuid))
		QuonError(1, _("Idle user '%s' doesn't exist"), user);
	idleuid_changed++;
}

/* Opens the database named by the value or the fallback, else closes it. */
void
File(void *, const void *fallback, const char *value, const char *)
{
	const char *path = value != nullptr && *value != '\0' ? value :
	    fallback != nullptr ? *static_cast<const char *const *>(fallback) :
	    nullptr;
	int e;

	if (path != nullptr)
		load_limconf_once();
	fo_changed++;
	if (kernel_call(LIM_CMD_DATABASE, 0, const_cast<char *>(path)) == -1) {
		e = errno;
		if (path != nullptr)
			QuonError(1, _("Kernel can't open limits database "
			    "'%s'\nReason: %s"), path,
			    limsysmess(LIM_CMD_DATABASE, e));
		QuonError(1, _("Kernel can't close limits database\n"
		    "Reason: %s"), limsysmess(LIM_CMD_DATABASE, e));
	}
	if (path != nullptr)
		Ls.flags |= LIM_FLAG_FILEOPEN;
	else
		Ls.flags &= ~uint32_t{ LIM_FLAG_FILEOPEN };
}

/* File keeps the bit in step with the kernel. */
void
Sfileopen(bool on)
{
	if (on)
		File(nullptr, &default_filename, filename, nullptr);
	else
		File(nullptr, nullptr, nullptr, nullptr);
}

void
Config(void *, const void *, const char *value, const char *name)
{
	if (*value != '\0')
		QuonErrorNumbered(1, _("%1$s takes no argument.\n"), name);
	load_limconf_once();
	memcpy(&Ls.default_sys_flags, _Lheader + LIM_HEADER_DEFAULT_FLAGS,
	    sizeof Ls.default_sys_flags);
}

int
kernel_call(int cmd, uintptr_t value, void *address)
{
	return nflag ? limCheck(cmd, value, address) :
	    limits(cmd, value, address);
}

void
load_limconf_once(void)
{
	if (limconf_read)
		return;
	if (limReadConfig(0) == -1)
		QuonError(1, _("Cannot activate Quon: Error reading "
		    "/etc/limconf"));
	limconf_read = true;
}
