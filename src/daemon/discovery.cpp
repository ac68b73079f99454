/*
 * Where the control-group hierarchies are: the mounts of a mountinfo
 * text, the choice among them, and the layout of a root given in their
 * place (TULM_CGROUP_ROOT).  Done once, at the daemon's start.
 */
#include "cgroup_int.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lim_internal.h"
#include "words.h"

/* A path of mountinfo with its octal escapes ("\040" a blank) decoded. */
static std::string
unescape(std::string_view s)
{
	std::string out;

	for (std::size_t i = 0; i < s.size(); i++) {
		if (s[i] == '\\' && i + 3 < s.size() &&
		    s[i + 1] >= '0' && s[i + 1] <= '3' &&
		    s[i + 2] >= '0' && s[i + 2] <= '7' &&
		    s[i + 3] >= '0' && s[i + 3] <= '7') {
			out += static_cast<char>((s[i + 1] - '0') * 64 +
			    (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
			i += 3;
		} else
			out += s[i];
	}
	return out;
}

/*
 * A line is "ID PARENT MAJ:MIN ROOT POINT OPTIONS [OPTIONAL...] - TYPE
 * SOURCE SUPER-OPTIONS"; a v1 mount names its controllers among the super
 * options.
 */
std::vector<CgMount>
cgParseMountinfo(std::string_view text)
{
	std::vector<CgMount> mounts;

	while (!text.empty()) {
		std::size_t nl = text.find('\n');
		std::vector<std::string_view> w = daemon_words(text.substr(0, nl));
		std::size_t dash = 6;
		CgMount m{};

		text.remove_prefix(nl == std::string_view::npos ? text.size() :
		    nl + 1);
		while (dash < w.size() && w[dash] != "-")
			dash++;
		if (dash + 3 >= w.size())
			continue;
		if (w[dash + 1] == "cgroup2")
			m.v2 = true;
		else if (w[dash + 1] == "cgroup") {
			m.cpu = cg_lists(w[dash + 3], "cpu");
			m.cpuacct = cg_lists(w[dash + 3], "cpuacct");
		} else
			continue;
		m.root = unescape(w[3]);
		m.point = unescape(w[4]);
		mounts.push_back(m);
	}
	return mounts;
}

/* Whether path is point or below it. */
static bool
below(std::string_view path, std::string_view point)
{
	if (point == "/")
		return path.starts_with('/');
	return path.starts_with(point) &&
	    (path.size() == point.size() || path[point.size()] == '/');
}

std::string
cgGroupOf(const std::vector<CgMount> &mounts, std::string_view path)
{
	const CgMount *deepest = nullptr;
	std::string_view rest;

	/* a later mount on the same point hides the earlier one */
	for (const CgMount &m : mounts)
		if (below(path, m.point) && (deepest == nullptr ||
		    m.point.size() >= deepest->point.size()))
			deepest = &m;
	if (deepest == nullptr)
		return "";
	rest = path.substr(deepest->point == "/" ? 0 : deepest->point.size());
	if (rest.empty() || rest == "/")
		return deepest->root;
	return (deepest->root == "/" ? "" : deepest->root) + std::string(rest);
}

/* The first mount that want takes, one of the whole hierarchy first. */
template <typename Want>
static const CgMount *
pick(const std::vector<CgMount> &mounts, Want want)
{
	for (const CgMount &m : mounts)
		if (want(m) && m.root == "/")
			return &m;
	for (const CgMount &m : mounts)
		if (want(m))
			return &m;
	return nullptr;
}

int
cgLocateMounts(const std::vector<CgMount> &mounts, CgPlace *place)
{
	const CgMount *v2 = pick(mounts, [](const CgMount &m) { return m.v2; });
	const CgMount *cpu = pick(mounts,
	    [](const CgMount &m) { return !m.v2 && m.cpu; });
	const CgMount *acct = pick(mounts,
	    [](const CgMount &m) { return !m.v2 && m.cpuacct; });

	if (v2 != nullptr && cg_has_word(cg_slurp(AT_FDCWD,
	    (v2->point + "/cgroup.controllers").c_str()), "cpu")) {
		*place = { CG_V2, v2->point, v2->point, CG_USAGE_CPUSTAT };
		return 0;
	}
	if (cpu == nullptr) {
		QuonError(0, "%s", _("no mounted control-group hierarchy "
		    "carries the cpu controller"));
		return -1;
	}
	/* a hybrid machine's v2 hierarchy gives usage even without the cpu
	 * controller, and its nice part */
	if (v2 != nullptr)
		*place = { CG_V1, cpu->point, v2->point, CG_USAGE_CPUSTAT };
	else if (acct != nullptr)
		*place = { CG_V1, cpu->point, acct->point, CG_USAGE_CPUACCT };
	else {
		*place = { CG_V1, cpu->point, "", CG_USAGE_NONE };
		QuonError(0, _("%s: no usage source beside it, neither cpuacct "
		    "nor a unified hierarchy"), cpu->point.c_str());
	}
	return 0;
}

/* Whether dir/name is a directory; a link to one counts. */
static bool
is_dir(int dir, const char *name)
{
	struct stat st;

	return fstatat(dir, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

int
cgLocateRoot(const char *root, CgPlace *place)
{
	int fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	const std::string r = root;
	struct stat st;

	if (fd < 0) {
		QuonError(0, "%s: %s", root, strerror(errno));
		return -1;
	}
	if (fstatat(fd, "cgroup.controllers", &st, AT_SYMLINK_NOFOLLOW) == 0 &&
	    S_ISREG(st.st_mode))
		*place = { CG_V2, r, r, CG_USAGE_CPUSTAT };
	else if (!is_dir(fd, "cpu")) {
		QuonError(0, _("%s: holds neither cgroup.controllers nor a cpu "
		    "hierarchy"), root);
		close(fd);
		return -1;
	} else if (is_dir(fd, "unified"))
		*place = { CG_V1, r + "/cpu", r + "/unified",
			CG_USAGE_CPUSTAT };
	else if (is_dir(fd, "cpuacct"))
		*place = { CG_V1, r + "/cpu", r + "/cpuacct",
			CG_USAGE_CPUACCT };
	else {
		*place = { CG_V1, r + "/cpu", "", CG_USAGE_NONE };
		QuonError(0, _("%s: no usage source beside it, neither cpuacct "
		    "nor a unified hierarchy"), place->weight.c_str());
	}
	close(fd);
	return 0;
}

int
cgLocate(CgPlace *place)
{
	static const char mountinfo[] = "/proc/self/mountinfo";
	const char *root = getenv("TULM_CGROUP_ROOT");
	std::string text;

	if (root != nullptr && *root != '\0')
		return cgLocateRoot(root, place);
	errno = 0;
	text = cg_slurp(AT_FDCWD, mountinfo);
	if (text.empty()) {
		QuonError(0, "%s: %s", mountinfo,
		    strerror(errno != 0 ? errno : ENODATA));
		return -1;
	}
	return cgLocateMounts(cgParseMountinfo(text), place);
}
