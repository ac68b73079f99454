/*
 * The text of the scheduler's state: a first line naming the format and
 * the run, then one line an lnode and one a user, each "KIND UID" and
 * KEY=VALUE words.  Numbers are written and read by std::to_chars and
 * std::from_chars, whatever the locale, doubles in their shortest exact
 * form; words of keys this version does not know are passed over.
 */
#include "state.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "lim_internal.h"
#include "liblim.h"
#include "words.h"

namespace {

constexpr std::string_view MAGIC = "tulmd-state";
constexpr int VERSION = 1;

template <typename T>
void
put(std::string *out, std::string_view key, T value)
{
	char buf[64];
	auto r = std::to_chars(buf, buf + sizeof buf, value);

	*out += ' ';
	*out += key;
	*out += '=';
	out->append(buf, r.ptr);
}

template <typename T>
bool
get(std::string_view text, T *value)
{
	auto r = std::from_chars(text.data(), text.data() + text.size(),
	    *value);

	return r.ec == std::errc() && r.ptr == text.data() + text.size();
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

bool
word(const std::vector<std::string_view> &words, std::string_view key,
    std::string *value)
{
	for (std::string_view w : words)
		if (w.size() > key.size() && w.starts_with(key) &&
		    w[key.size()] == '=')
			*value = std::string(w.substr(key.size() + 1));
	return true;
}

bool
parse_head(const std::vector<std::string_view> &w, State *s)
{
	int version;

	return w.size() >= 2 && w[0] == MAGIC && get(w[1], &version) &&
	    version == VERSION && field(w, "since", &s->since) &&
	    field(w, "runs", &s->runs) && field(w, "time", &s->time) &&
	    word(w, "version", &s->version) && word(w, "layout", &s->layout);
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
	if (!get(w[1], &u.uid) || !field(w, "have", &u.have) ||
	    !field(w, "usec", &u.usage_usec) ||
	    !field(w, "nice", &u.nice_usec) || !field(w, "io", &u.io_ops) ||
	    !field(w, "active", &active) || !field(w, "lnode", &u.lnode) ||
	    !word(w, "group", &group) || !field(w, "shares", &u.shares) ||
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

std::string
state_text(const State *s)
{
	std::string out(MAGIC);

	out += ' ';
	out += std::to_string(VERSION);
	put(&out, "since", s->since);
	put(&out, "runs", s->runs);
	put(&out, "time", s->time);
	out += " version=" + s->version + " layout=" + s->layout + "\n";
	for (const StateLnode &l : s->lnodes) {
		out += "lnode " + std::to_string(l.uid);
		put(&out, "usage", l.usage);
		put(&out, "group_usage", l.group_usage);
		out += '\n';
	}
	for (const StateUser &u : s->users) {
		out += "user " + std::to_string(u.uid);
		put(&out, "have", u.have);
		put(&out, "usec", u.usage_usec);
		put(&out, "nice", u.nice_usec);
		put(&out, "io", u.io_ops);
		put(&out, "active", u.active ? 1 : 0);
		put(&out, "lnode", u.lnode);
		out += u.group < 0 ? " group=-" : " group=" +
		    std::to_string(u.group);
		put(&out, "shares", u.shares);
		put(&out, "entitlement", u.entitlement);
		put(&out, "usage", u.usage);
		put(&out, "sharepri", u.sharepri);
		put(&out, "weight", u.weight);
		put(&out, "idle", u.idle ? 1 : 0);
		put(&out, "cpu", u.cpu_share);
		out += '\n';
	}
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
