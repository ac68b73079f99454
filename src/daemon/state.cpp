/*
 * The text of the scheduler's state: a first line naming the format and
 * the run, then one line an lnode and one a user, each "KIND UID" and
 * KEY=VALUE words.  Numbers are written and read by std::to_chars and
 * std::from_chars, whatever the locale: whole numbers in decimal, doubles
 * in hexadecimal as printf's %a and strtod have them (0x1.8p+3 is 12),
 * exact, and cheaper than their shortest decimal form, which made half of
 * a run's work at a thousand users; words of keys this version does not
 * know are passed over.
 */
#include "state.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <string_view>

#include "lim_internal.h"
#include "lim_sim.h"
#include "liblim.h"
#include "words.h"

namespace {

constexpr std::string_view MAGIC = "tulmd-state";
constexpr int VERSION = 1;

/* The most a number takes: a double in hexadecimal, 24. */
constexpr std::size_t NUMBER_ROOM = 32;
/* The most a line takes: its kind, uid and words, each key and number. */
constexpr std::size_t LINE_ROOM = 16 * (16 + NUMBER_ROOM);
/* What a user's line takes as a rule, for the first room made. */
constexpr std::size_t LINE_USUAL = 256;

/*
 * The state is written at a cursor into room made ahead of it: with a
 * thousand users it is some hundred kilobytes a run, and appends to a
 * string would copy it piece by piece.
 */

/* The cursor at len in out, with room for a line: out grows by doubling. */
char *
line_at(std::string *out, std::size_t len)
{
	if (out->size() - len < LINE_ROOM)
		out->resize(std::max(out->size() * 2, len + LINE_ROOM));
	return out->data() + len;
}

void
word(char **at, std::string_view w)
{
	memcpy(*at, w.data(), w.size());
	*at += w.size();
}

template <typename T>
void
number(char **at, T value)
{
	if constexpr (std::is_floating_point_v<T>) {
		if (std::isfinite(value)) {
			word(at, std::signbit(value) ? "-0x" : "0x");
			value = std::fabs(value);
		}
		*at = std::to_chars(*at, *at + NUMBER_ROOM, value,
		    std::chars_format::hex).ptr;
	} else
		*at = std::to_chars(*at, *at + NUMBER_ROOM, value).ptr;
}

template <typename T>
void
put(char **at, std::string_view key, T value)
{
	*(*at)++ = ' ';
	word(at, key);
	*(*at)++ = '=';
	number(at, value);
}

template <typename T>
bool
get(std::string_view text, T *value)
{
	const char *end = text.data() + text.size();
	std::from_chars_result r;

	if constexpr (std::is_floating_point_v<T>) {
		bool minus = text.starts_with('-');
		std::string_view digits = text.substr(minus ? 1 : 0);
		if (!digits.starts_with("0x"))
			r = std::from_chars(text.data(), end, *value);
		else {
			r = std::from_chars(digits.data() + 2, end, *value,
			    std::chars_format::hex);
			/* a sign after "0x" is no number of ours */
			if (digits.size() > 2 && (digits[2] == '-' ||
			    digits[2] == '+'))
				r.ec = std::errc::invalid_argument;
			if (minus)
				*value = -*value;
		}
	} else
		r = std::from_chars(text.data(), end, *value);
	return r.ec == std::errc() && r.ptr == end;
}

/* The value of key among the words of a line, or false. */
template <typename T>
bool
field(const std::vector<std::string_view> &words, std::string_view key,
    T *value)
{
	for (std::string_view w : words)
		if (w.size() > key.size() && w.starts_with(key) &&
		    w[key.size()] == '=')
			return get(w.substr(key.size() + 1), value);
	return true;
}

/* The text of key among the words of a line, the last one; none refused. */
void
word(const std::vector<std::string_view> &words, std::string_view key,
    std::string *value)
{
	for (std::string_view w : words)
		if (w.size() > key.size() && w.starts_with(key) &&
		    w[key.size()] == '=')
			*value = std::string(w.substr(key.size() + 1));
}

bool
parse_head(const std::vector<std::string_view> &w, State *s)
{
	int version;

	if (w.size() < 2 || w[0] != MAGIC || !get(w[1], &version) ||
	    version != VERSION)
		return false;
	word(w, "version", &s->version);
	word(w, "layout", &s->layout);
	return field(w, "since", &s->since) && field(w, "runs", &s->runs) &&
	    field(w, "time", &s->time);
}

bool
parse_lnode(const std::vector<std::string_view> &w, State *s)
{
	StateLnode l{};

	if (!get(w[1], &l.uid) || !field(w, "usage", &l.usage) ||
	    !field(w, "group_usage", &l.group_usage))
		return false;
	s->lnodes.push_back(l);
	return true;
}

bool
parse_user(const std::vector<std::string_view> &w, State *s)
{
	StateUser u{};
	int active = 0, idle = 0;
	std::string group = "-";

	u.group = -1;
	word(w, "group", &group);
	if (!get(w[1], &u.uid) || !field(w, "have", &u.have) ||
	    !field(w, "usec", &u.usage_usec) ||
	    !field(w, "nice", &u.nice_usec) || !field(w, "io", &u.io_ops) ||
	    !field(w, "active", &active) || !field(w, "lnode", &u.lnode) ||
	    !field(w, "shares", &u.shares) ||
	    !field(w, "entitlement", &u.entitlement) ||
	    !field(w, "usage", &u.usage) ||
	    !field(w, "sharepri", &u.sharepri) ||
	    !field(w, "weight", &u.weight) || !field(w, "idle", &idle) ||
	    !field(w, "cpu", &u.cpu_share))
		return false;
	if (group != "-" && !get(std::string_view(group), &u.group))
		return false;
	u.active = active != 0;
	u.idle = idle != 0;
	s->users.push_back(u);
	return true;
}

/* The kinds of line after the first, by their first word. */
const struct {
	std::string_view kind;
	bool (*parse)(const std::vector<std::string_view> &w, State *s);
} kinds[] = {
	{ "lnode", parse_lnode },
	{ "user",  parse_user },
};

template <typename T>
bool
by_uid(const T &a, const T &b)
{
	return a.uid < b.uid;
}

} // namespace

int
state_parse(const char *file, const std::string &text, State *s)
{
	std::string_view rest(text);
	unsigned lineno = 0;

	*s = State{};
	while (!rest.empty()) {
		std::string_view line = rest.substr(0, rest.find('\n'));
		std::vector<std::string_view> w = daemon_words(line);
		bool ok = false;

		rest.remove_prefix(std::min(rest.size(), line.size() + 1));
		lineno++;
		if (lineno == 1)
			ok = parse_head(w, s);
		else if (w.size() >= 2)
			for (const auto &k : kinds)
				if (w[0] == k.kind)
					ok = k.parse(w, s);
		if (!ok) {
			QuonError(0, _("%s:%u: not a state of this scheduler; "
			    "starting afresh"), file, lineno);
			*s = State{};
			return -1;
		}
	}
	std::sort(s->lnodes.begin(), s->lnodes.end(), by_uid<StateLnode>);
	std::sort(s->users.begin(), s->users.end(), by_uid<StateUser>);
	return 0;
}

int
state_load(const char *path, State *s)
{
	LimKernel k;
	std::size_t len;
	char *text;
	int e, rc;

	if (limSimLock(&k, false) < 0) {
		errno = ENOENT;
		return -1;
	}
	text = limSimReadAllAt(k.dir, LIM_KERNEL_SCHED, &len);
	e = errno;
	limSimUnlock(&k);
	if (text == nullptr) {
		errno = e;
		return -1;
	}
	rc = state_parse(path, std::string(text, len), s) == 0 ? 0 : 1;
	free(text);
	return rc;
}

std::string
state_text(const State *s)
{
	std::string out((s->lnodes.size() + s->users.size()) * LINE_USUAL +
	    LINE_ROOM + s->version.size() + s->layout.size(), '\0');
	char *at = out.data();

	word(&at, MAGIC);
	*at++ = ' ';
	number(&at, VERSION);
	put(&at, "since", s->since);
	put(&at, "runs", s->runs);
	put(&at, "time", s->time);
	word(&at, " version=");
	word(&at, s->version);
	word(&at, " layout=");
	word(&at, s->layout);
	*at++ = '\n';
	for (const StateLnode &l : s->lnodes) {
		at = line_at(&out, static_cast<std::size_t>(at - out.data()));
		word(&at, "lnode ");
		number(&at, l.uid);
		put(&at, "usage", l.usage);
		put(&at, "group_usage", l.group_usage);
		*at++ = '\n';
	}
	for (const StateUser &u : s->users) {
		at = line_at(&out, static_cast<std::size_t>(at - out.data()));
		word(&at, "user ");
		number(&at, u.uid);
		put(&at, "have", u.have);
		put(&at, "usec", u.usage_usec);
		put(&at, "nice", u.nice_usec);
		put(&at, "io", u.io_ops);
		put(&at, "active", u.active ? 1 : 0);
		put(&at, "lnode", u.lnode);
		if (u.group < 0)
			word(&at, " group=-");
		else
			put(&at, "group", u.group);
		put(&at, "shares", u.shares);
		put(&at, "entitlement", u.entitlement);
		put(&at, "usage", u.usage);
		put(&at, "sharepri", u.sharepri);
		put(&at, "weight", u.weight);
		put(&at, "idle", u.idle ? 1 : 0);
		put(&at, "cpu", u.cpu_share);
		*at++ = '\n';
	}
	out.resize(static_cast<std::size_t>(at - out.data()));
	return out;
}

/* The row of uid in rows sorted by uid, or null. */
template <typename Rows>
auto
find_uid(Rows &rows, uint32_t uid) -> decltype(rows.data())
{
	auto it = std::lower_bound(rows.begin(), rows.end(), uid,
	    [](const auto &row, uint32_t u) { return row.uid < u; });

	return it != rows.end() && it->uid == uid ? &*it : nullptr;
}

StateLnode *
state_lnode(State *s, uint32_t uid)
{
	return find_uid(s->lnodes, uid);
}

const StateUser *
state_user(const State *s, uint32_t uid)
{
	return find_uid(s->users, uid);
}
