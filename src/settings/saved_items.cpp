/*
 * show -s: the settable state of Ls as set items, one a line in the order
 * of the tables, which set -F reads back to the same stored bytes.  What
 * no item gives exactly is said in a comment line instead.
 */
#include "handlers.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>

#include "decay.h"
#include "decimal.h"
#include "idents.h"
#include "liblim.h"
#include "tulmadm.h"

/*
 * A usagedecay value in hours is written in fixed notation: up to 305
 * digits before the point, or 326 places after it.
 */
constexpr std::size_t VALUE_SIZE = 400;
/* Room for a field's name and its value, for a comment. */
constexpr std::size_t FIELD_SIZE = 64;
/* Leading zeros tried on a uid whose digits some user has as a name. */
constexpr int MAX_ZEROS = 8;

/* "name = v" with the value as its shortest text, for a comment. */
static const char *
field(char *buf, const char *name, double v)
{
	int n = snprintf(buf, FIELD_SIZE, "%s = ", name);

	shortest_number(buf + n, FIELD_SIZE - static_cast<std::size_t>(n), v,
	    false);
	return buf;
}

/*
 * Comment lines start with the mark set -F knows, whatever a translation
 * does with the text after it.
 */
static void
comment(void)
{
	fputs("# ", stdout);
}

/* What cannot be written back exactly, and that its item is left out. */
static void
left_out(const char *what, const char *item)
{
	comment();
	printf(_("cannot be restored exactly: %s; the item %s is left out\n"),
	    what, item);
}

static void
write_u16(const ParamIdent *p)
{
	unsigned v = *static_cast<const uint16_t *>(p->target);
	char what[FIELD_SIZE];

	if (v > MAX_DELTA) {
		snprintf(what, sizeof what, "%s = %u", p->name, v);
		left_out(what, p->text);
		return;
	}
	printf("%s=%u\n", p->text, v);
}

/* The shortest text reads back to the same bits; -0 keeps its sign. */
static void
write_double(const ParamIdent *p)
{
	double v = *static_cast<const double *>(p->target);
	char what[FIELD_SIZE], text[FIELD_SIZE];

	if (!std::isfinite(v) || v < 0.0) {
		left_out(field(what, p->name, v), p->text);
		return;
	}
	shortest_number(text, sizeof text, v, false);
	printf("%s=%s\n", p->text, text);
}

/* The row of the parameter that stores Ls.delta. */
static const ParamIdent *
delta_row(void)
{
	const ParamIdent *p = pidents;

	while (p->name != nullptr && p->target != &Ls.delta)
		p++;
	return p;
}

/*
 * The factors depend on the delta in force when they were made: when that
 * is not the delta of now, the item comes between the two.
 */
static void
write_usage_decay(const ParamIdent *p)
{
	const ParamIdent *d = delta_row();
	char value[VALUE_SIZE], what[2 * FIELD_SIZE];
	uint16_t delta;

	if (same_bits(Ls.usage_decay, default_Ls.usage_decay) &&
	    same_bits(Ls.usage_decay_tick, default_Ls.usage_decay_tick)) {
		printf("%s\n", p->text);
		return;
	}
	if (!usage_decay_text(&Ls, value, sizeof value, &delta)) {
		field(what, "usage_decay", Ls.usage_decay);
		strcat(what, ", ");
		field(what + strlen(what), "usage_decay_tick",
		    Ls.usage_decay_tick);
		left_out(what, p->text);
		return;
	}
	if (delta != Ls.delta)
		printf("%s=%u\n", d->text, delta);
	printf("%s=%s\n", p->text, value);
	if (delta != Ls.delta && Ls.delta <= MAX_DELTA)
		printf("%s=%u\n", d->text, Ls.delta);
}

static void
write_pri_decay(const ParamIdent *p)
{
	char value[VALUE_SIZE], what[2 * FIELD_SIZE];

	if (same_bits(Ls.pri_decay_max, default_Ls.pri_decay_max) &&
	    Ls.pri_decay_bias == default_Ls.pri_decay_bias) {
		printf("%s\n", p->text);
		return;
	}
	if (!pri_decay_text(&Ls, value, sizeof value)) {
		field(what, "pri_decay_max", Ls.pri_decay_max);
		snprintf(what + strlen(what), FIELD_SIZE, ", pri_decay_bias = "
		    "%llu", static_cast<unsigned long long>(Ls.pri_decay_bias));
		left_out(what, p->text);
		return;
	}
	printf("%s=%s\n", p->text, value);
}

/*
 * Whether the handler reads text back as uid: a value that set -F hands
 * it as it stands, a text the lost handler does not refuse, and a name or
 * uid that the handler's own lookup takes for uid.
 */
static bool
owner_reads_back(const char *text, uid_t uid, bool lost)
{
	uid_t found;

	if (!item_value_reads_back(text))
		return false;
	if (lost && refused_owner(text))
		return false;
	return lnode_owner(text, &found) && found == uid;
}

/*
 * The user's name where one has uid and it reads back, else the uid: a
 * name of digits is looked up before the uid it spells, so leading zeros
 * are added until no user has that name.
 */
static bool
owner_text(uid_t uid, bool lost, char *buf, std::size_t size)
{
	struct passwd *pw = getpwuid(uid);
	int digits = snprintf(buf, size, "%lu",
	    static_cast<unsigned long>(uid));

	/* copied first: the look-up back overwrites *pw */
	if (pw != nullptr && strlen(pw->pw_name) < size) {
		strcpy(buf, pw->pw_name);
		if (owner_reads_back(buf, uid, lost))
			return true;
	}
	for (int zeros = 0; zeros <= MAX_ZEROS; zeros++) {
		snprintf(buf, size, "%0*lu", digits + zeros,
		    static_cast<unsigned long>(uid));
		if (owner_reads_back(buf, uid, lost))
			return true;
	}
	return false;
}

static void
write_owner(const ParamIdent *p, const char *name, uid_t uid, bool lost)
{
	char text[VALUE_SIZE], what[FIELD_SIZE];

	if (!owner_text(uid, lost, text, sizeof text)) {
		snprintf(what, sizeof what, "%s = %lu", name,
		    static_cast<unsigned long>(uid));
		left_out(what, p->text);
		return;
	}
	printf("%s=%s\n", p->text, text);
}

static void
write_lost(const ParamIdent *p)
{
	write_owner(p, "lost_uid", Ls.lost_uid, true);
}

static void
write_idle(const ParamIdent *p)
{
	write_owner(p, "idle_uid", Ls.idle_uid, false);
}

/* How each handler's value is written back. */
static const struct {
	ParamHandler handler;
	void (*write)(const ParamIdent *p);
} writers[] = {
/*	  handler      write */
	{ Mu16,        write_u16 },
	{ Mdouble,     write_double },
	{ CUsageDecay, write_usage_decay },
	{ CPriDecay,   write_pri_decay },
	{ Lost,        write_lost },
	{ Idle,        write_idle },
	{ nullptr,     nullptr },
};

/*
 * Whether the open database is named: the kernel's record of it goes with
 * the current structure (none is kept for the initial one or the
 * defaults), and it is there only while fileopen is set.
 */
static bool
database_noted(void)
{
	return !dflag && !iflag && (Ls.flags & LIM_FLAG_FILEOPEN);
}

/*
 * fileopen=y opens the default database, or the one -f names: another
 * that is open now is named in a comment.
 */
static void
note_database(const char *path)
{
	if (path == nullptr || strcmp(path, default_filename) == 0)
		return;
	comment();
	printf(_("cannot be restored exactly: the open database %s; "
	    "the fileopen item opens %s, or the file that -f names\n"),
	    path, default_filename);
}

static char *
numeric_name(void)
{
	const char *name = setlocale(LC_NUMERIC, nullptr);
	char *copy = static_cast<char *>(QUON_must_malloc(strlen(name) + 1));

	return strcpy(copy, name);
}

/*
 * A numeric category with C's point and no thousands separator, as C.UTF-8
 * has, writes and reads numbers as C does already: it stays, and the null
 * returned tells numbers_back so.  Setting it twice cost 8,000.
 */
char *
numbers_in_c(void)
{
	const struct lconv *lc = localeconv();
	char *saved;

	if (strcmp(lc->decimal_point, ".") == 0 && *lc->thousands_sep == '\0')
		return nullptr;
	saved = numeric_name();
	setlocale(LC_NUMERIC, "C");
	return saved;
}

void
numbers_back(char *saved)
{
	if (saved == nullptr)
		return;
	setlocale(LC_NUMERIC, saved);
	free(saved);
}

int
show_items(void)
{
	char *database = nullptr;
	char *numeric;

	/* the library has said why; no note would pass for the default's */
	if (database_noted() && (database = limDatabasePath()) == nullptr &&
	    errno != 0)
		return -1;
	numeric = numbers_in_c();
	comment();
	if (dflag)
		printf(_("%s show -s -d: the default settings\n"), Myname);
	else if (iflag)
		printf(_("%s show -s -i: the settings of the kernel's initial "
		    "structure\n"), Myname);
	else
		printf(_("%s show -s: the settings of the kernel's current "
		    "structure\n"), Myname);
	note_database(database);
	free(database);
	for (const FlagIdent *f = fidents; f->name != nullptr; f++)
		if (ident_listed(f->attr, LIST_ITEMS))
			printf("%s=%s\n", f->text,
			    Ls.flags & f->mask ? _("y") : _("n"));
	for (const ParamIdent *p = pidents; p->name != nullptr; p++) {
		auto *w = writers;

		if (!ident_listed(p->attr, LIST_ITEMS))
			continue;
		while (w->handler != nullptr && w->handler != p->handler)
			w++;
		if (w->write != nullptr)
			w->write(p);
		else
			left_out(p->name, p->text);
	}
	numbers_back(numeric);
	return 0;
}
