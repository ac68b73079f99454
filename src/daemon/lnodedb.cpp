/*
 * The reader of the limits database: its lines checked one by one, then
 * the groups they name resolved and searched for cycles, into a table that
 * replaces the old one only when the whole file is sound.
 */
#include "lnodedb.h"

#include <algorithm>
#include <pwd.h>
#include <string>
#include <unordered_map>

#include "lim_internal.h"

/* The most fields a line has: NAME SHARES GROUP. */
constexpr std::size_t MAX_FIELDS = 3;

static constexpr LimIntRule shares_rule = { 10, 0, 1, UINT32_MAX };
/* (uid_t)-1 is no user: the system calls take it for "no change" */
static constexpr LimIntRule uid_rule = { 10, 0, 0, UINT32_MAX - 1 };

/* A line as read, its words as typed, before its group is resolved. */
struct Draft {
	std::string_view name;
	std::string_view group; /* empty at the top level */
	uint32_t group_uid;
};

/* The words of line, split at blanks and tabs; the count, or one too many. */
static std::size_t
fields(std::string_view line, std::string_view *f)
{
	std::size_t n = 0;

	while (n <= MAX_FIELDS) {
		std::size_t start = line.find_first_not_of(" \t");

		if (start == std::string_view::npos)
			break;
		line.remove_prefix(start);
		std::size_t end = std::min(line.find_first_of(" \t"),
		    line.size());
		if (n < MAX_FIELDS)
			f[n] = line.substr(0, end);
		n++;
		line.remove_prefix(end);
	}
	return n;
}

/* A user by name first, else by a uid; -1 when it is neither. */
static int
resolve(std::string_view word, uint32_t *uid)
{
	const std::string w(word);
	struct passwd *pw = getpwnam(w.c_str());
	unsigned long long v;

	if (pw != nullptr) {
		*uid = pw->pw_uid;
		return 0;
	}
	if (w[0] < '0' || w[0] > '9' || limScanInteger(w.c_str(), &uid_rule,
	    &v) != 0)
		return -1;
	*uid = static_cast<uint32_t>(v);
	return 0;
}

static int
unknown_user(const char *file, unsigned lineno, std::string_view word)
{
	QuonError(0, _("%s:%u: unknown user '%.*s'"), file, lineno,
	    static_cast<int>(word.size()), word.data());
	return -1;
}

/* Reads one line of n words; -1 after its warning. */
static int
read_line(const char *file, unsigned lineno, const std::string_view *f,
    std::size_t n, LnodeLine *out, Draft *d)
{
	unsigned long long shares;
	const std::string s(n >= 2 ? f[1] : "");

	if (n < 2 || n > MAX_FIELDS) {
		QuonError(0, _("%s:%u: wrong number of fields, not NAME SHARES "
		    "[GROUP]"), file, lineno);
		return -1;
	}
	if (limScanInteger(s.c_str(), &shares_rule, &shares) != 0) {
		QuonError(0, _("%s:%u: shares must be a whole number from 1 to "
		    "4294967295: %s"), file, lineno, s.c_str());
		return -1;
	}
	d->name = f[0];
	if (resolve(f[0], &out->uid) != 0)
		return unknown_user(file, lineno, f[0]);
	if (n == MAX_FIELDS) {
		d->group = f[2];
		if (resolve(f[2], &d->group_uid) != 0)
			return unknown_user(file, lineno, f[2]);
	}
	out->shares = static_cast<uint32_t>(shares);
	out->group = -1;
	out->line = lineno;
	return 0;
}

/* The group line of line i, -1 at the top. */
static int32_t
group_of(const std::vector<LnodeLine> &lines, int32_t i)
{
	return lines[static_cast<std::size_t>(i)].group;
}

/*
 * Reports the cycle through line at of lines, from its first line in the
 * file: "a -> b -> a".
 */
static void
report_cycle(const char *file, const std::vector<LnodeLine> &lines,
    const std::vector<Draft> &drafts, int32_t at)
{
	int32_t first = at;
	std::string names;

	for (int32_t i = group_of(lines, at); i != at; i = group_of(lines, i))
		first = std::min(first, i);
	for (int32_t i = first;; i = group_of(lines, i)) {
		names.append(drafts[static_cast<std::size_t>(i)].name);
		names.append(" -> ");
		if (group_of(lines, i) == first)
			break;
	}
	names.append(drafts[static_cast<std::size_t>(first)].name);
	QuonError(0, _("%s:%u: groups form a cycle: %s"), file,
	    lines[static_cast<std::size_t>(first)].line, names.c_str());
}

/* Resolves the groups of lines, then looks for cycles; -1 after warnings. */
static int
link_groups(const char *file, std::vector<LnodeLine> &lines,
    const std::vector<Draft> &drafts,
    const std::unordered_map<uint32_t, int32_t> &index)
{
	std::vector<int32_t> walk(lines.size(), -1);
	int rc = 0;

	for (std::size_t i = 0; i < lines.size(); i++) {
		if (drafts[i].group.empty())
			continue;
		auto it = index.find(drafts[i].group_uid);
		if (it == index.end()) {
			const std::string_view g = drafts[i].group;

			QuonError(0, _("%s:%u: group '%.*s' names no line"),
			    file, lines[i].line, static_cast<int>(g.size()),
			    g.data());
			rc = -1;
		} else
			lines[i].group = it->second;
	}
	if (rc != 0)
		return rc;
	/* every line is walked once: a walk that meets its own marks has
	 * gone round a cycle, one that meets an older walk's has not */
	for (std::size_t i = 0; i < lines.size(); i++) {
		auto me = static_cast<int32_t>(i);
		int32_t j = me;

		while (j != -1 && walk[static_cast<std::size_t>(j)] == -1) {
			walk[static_cast<std::size_t>(j)] = me;
			j = group_of(lines, j);
		}
		if (j != -1 && walk[static_cast<std::size_t>(j)] == me) {
			report_cycle(file, lines, drafts, j);
			rc = -1;
		}
	}
	return rc;
}

int
lnodeParse(const char *file, std::string_view text, LnodeDb *db)
{
	std::unordered_map<uint32_t, int32_t> index;
	std::vector<LnodeLine> lines;
	std::vector<Draft> drafts;
	unsigned lineno = 0;
	int rc = 0;

	while (!text.empty()) {
		std::size_t nl = std::min(text.find('\n'), text.size());
		std::string_view line = text.substr(0, nl), f[MAX_FIELDS];
		LnodeLine l{};
		Draft d{};

		text.remove_prefix(std::min(nl + 1, text.size()));
		lineno++;
		if (!line.empty() && line.back() == '\r')
			line.remove_suffix(1);
		if (line.find('\0') != std::string_view::npos) {
			QuonError(0, _("%s:%u: holds a NUL byte"), file,
			    lineno);
			rc = -1;
			continue;
		}
		line = line.substr(0, line.find('#'));
		std::size_t n = fields(line, f);
		if (n == 0)
			continue;
		if (read_line(file, lineno, f, n, &l, &d) != 0) {
			rc = -1;
			continue;
		}
		auto [it, fresh] = index.emplace(l.uid,
		    static_cast<int32_t>(lines.size()));
		if (!fresh) {
			QuonError(0,
			    _("%s:%u: user '%.*s' is on line %u already"),
			    file, lineno, static_cast<int>(d.name.size()),
			    d.name.data(),
			    lines[static_cast<std::size_t>(it->second)].line);
			rc = -1;
			continue;
		}
		lines.push_back(l);
		drafts.push_back(d);
	}
	if (rc != 0 || link_groups(file, lines, drafts, index) != 0)
		return -1;
	std::vector<uint32_t> by_uid(lines.size());
	for (std::size_t i = 0; i < lines.size(); i++)
		by_uid[i] = static_cast<uint32_t>(i);
	std::sort(by_uid.begin(), by_uid.end(),
	    [&](uint32_t a, uint32_t b) {
		    return lines[a].uid < lines[b].uid;
	    });
	db->lines.swap(lines);
	db->by_uid.swap(by_uid);
	return 0;
}

int
lnodeFind(const LnodeDb *db, uint32_t uid)
{
	auto it = std::lower_bound(db->by_uid.begin(), db->by_uid.end(), uid,
	    [&](uint32_t i, uint32_t u) { return db->lines[i].uid < u; });

	if (it == db->by_uid.end() || db->lines[*it].uid != uid)
		return -1;
	return static_cast<int32_t>(*it);
}
