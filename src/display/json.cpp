/*
 * The structure Ls as one JSON object, for scripts: every field, the modes,
 * the lnode owners, the open database, the system flags and what the report
 * derives, with the keys and numbers of no locale.
 *
 * The object is written as it is walked, not built as the JSON library's
 * document first: building, writing and freeing one would cost the run its
 * start-up budget (doc/performance.md).  Texts from outside (user names,
 * paths, configuration names) are escaped by the library; keys are
 * identifiers of the program's own tables and need no escaping.
 */
#include "display.h"

#include <cerrno>
#include <charconv>
#include <concepts>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "scanvals.h"
#include "tulmadm.h"

namespace {

/* The text written so far, and where the writer stands in it. */
struct Writer {
	std::string out;
	int indent;	/* blanks a level; 0 for one line */
	int depth;
	bool first;	/* nothing yet in the innermost object or array */
};

/* Before a member or an element: the comma, and a new line when indented. */
void
next(Writer &w)
{
	if (!w.first)
		w.out += ',';
	w.first = false;
	if (w.indent == 0)
		return;
	w.out += '\n';
	w.out.append(static_cast<std::size_t>(w.depth * w.indent), ' ');
}

void
key(Writer &w, const char *name)
{
	next(w);
	w.out += '"';
	w.out += name;
	w.out += w.indent != 0 ? "\": " : "\":";
}

void
enter(Writer &w, char bracket)
{
	w.out += bracket;
	w.depth++;
	w.first = true;
}

void
leave(Writer &w, char bracket)
{
	bool empty = w.first;

	w.depth--;
	w.first = true;
	if (!empty)
		next(w);
	w.out += bracket;
	w.first = false;
}

void
open_member(Writer &w, const char *name, char bracket)
{
	key(w, name);
	enter(w, bracket);
}

template <std::integral T>
void
value(Writer &w, T v)
{
	char buf[24];
	auto r = std::to_chars(buf, buf + sizeof buf, v);

	w.out.append(buf, r.ptr);
}

/*
 * The shortest text that reads back to the same bits, with a point or an
 * exponent so that it reads as a double (and -0.0 keeps its sign).  JSON
 * has no NaN or infinity: those are the strings "nan", "inf" and "-inf".
 */
void
value(Writer &w, double v)
{
	char buf[32];

	if (std::isnan(v)) {
		w.out += "\"nan\"";
		return;
	}
	if (std::isinf(v)) {
		w.out += v > 0 ? "\"inf\"" : "\"-inf\"";
		return;
	}
	/*
	 * The library's own writer of the form its serializer gives numbers,
	 * without a serializer for each: the text reads back to the same
	 * bits and has a point or an exponent, so -0.0 keeps its sign.  It
	 * needs no locale, where std::to_chars would link libstdc++'s locale
	 * machinery into the command and slow every run's start-up.
	 */
	w.out.append(buf, nlohmann::detail::to_chars(buf, buf + sizeof buf, v));
}

void
value(Writer &w, bool v)
{
	w.out += v ? "true" : "false";
}

/* A text from outside, or null; invalid UTF-8 becomes U+FFFD. */
void
value(Writer &w, const char *s)
{
	if (s == nullptr) {
		w.out += "null";
		return;
	}
	w.out += nlohmann::json(s).dump(-1, ' ', false,
	    nlohmann::json::error_handler_t::replace);
}

template <typename T>
void
member(Writer &w, const char *name, T v)
{
	key(w, name);
	value(w, v);
}

/* A field from its bytes in Ls, as its kind stores it. */
template <typename T>
void
field(Writer &w, const unsigned char *at)
{
	T v;

	memcpy(&v, at, sizeof v);
	value(w, v);
}

const struct {
	LimFieldKind kind;
	void (*write)(Writer &w, const unsigned char *at);
} kinds[] = {
/*	  kind     write */
	{ LIM_U16, field<uint16_t> },
	{ LIM_S16, field<int16_t> },
	{ LIM_U32, field<uint32_t> },
	{ LIM_U64, field<uint64_t> },
	{ LIM_F64, field<double> },
};

void
fields(Writer &w)
{
	const auto *base = reinterpret_cast<const unsigned char *>(&Ls);

	open_member(w, "fields", '{');
	for (const LimField *f = limFields; f->name != nullptr; f++)
		for (const auto &k : kinds)
			if (k.kind == f->kind) {
				key(w, f->name);
				k.write(w, base + f->offset);
			}
	leave(w, '}');
}

void
modes(Writer &w)
{
	open_member(w, "modes", '{');
	walk_listed_modes([&w](const FlagIdent *f, unsigned) {
		member(w, f->name, (Ls.flags & f->mask) != 0);
	});
	leave(w, '}');
}

/* uid 0 of the lost lnode is none at all: null, as the report's NONEXISTENT. */
void
owner(Writer &w, const char *name, uint32_t uid, bool zero_is_none)
{
	key(w, name);
	if (zero_is_none && uid == 0) {
		w.out += "null";
		return;
	}
	enter(w, '{');
	member(w, "uid", uid);
	member(w, "name", user_name(uid));
	leave(w, '}');
}

void
priority_decay(Writer &w)
{
	NiceRow rows[NICE_ROWS];

	priority_decay_rows(rows);
	open_member(w, "priority_decay", '[');
	for (const NiceRow &r : rows) {
		next(w);
		enter(w, '{');
		member(w, "nice", r.nice);
		member(w, "factor", r.factor);
		member(w, "half_life", r.half_life);
		leave(w, '}');
	}
	leave(w, ']');
}

void
charges(Writer &w)
{
	ChargeColumn columns[CHARGE_CLASSES];

	charge_columns(columns);
	open_member(w, "charges", '{');
	for (const ChargeColumn &c : columns) {
		if (!c.shown)
			continue;
		open_member(w, c.name, '{');
		member(w, "cost", c.cost);
		member(w, "count", c.count);
		member(w, "percent", c.percent);
		leave(w, '}');
	}
	leave(w, '}');
}

void
system_flags(Writer &w)
{
	LimCursor cursor{};
	SystemFlag flag;

	open_member(w, "system_flags", '[');
	limRewind(&cursor, 0);
	while (next_system_flag(&cursor, &flag)) {
		next(w);
		enter(w, '{');
		member(w, "slot", flag.slot);
		member(w, "name", flag.name);
		member(w, "config_name", flag.config_name);
		member(w, "default", scanvals::flag_name(flag.code));
		leave(w, '}');
	}
	leave(w, ']');
}

} // namespace

int
show_json(void)
{
	char *database = limDatabasePath();
	Writer w{ {}, 0, 0, true };

	/* the library has said why; null would claim that none is open */
	if (database == nullptr && errno != 0)
		return -1;
	if (isatty(STDOUT_FILENO))
		w.indent = 2;
	w.out.reserve(4096);
	enter(w, '{');
	fields(w);
	modes(w);
	owner(w, "idle_lnode", Ls.idle_uid, false);
	owner(w, "lost_lnode", Ls.lost_uid, true);
	member(w, "usage_half_life", usage_half_life());
	priority_decay(w);
	charges(w);
	member(w, "database", static_cast<const char *>(database));
	system_flags(w);
	leave(w, '}');
	w.out += '\n';
	free(database);
	fwrite(w.out.data(), 1, w.out.size(), stdout);
	return 0;
}
