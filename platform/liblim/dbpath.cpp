/*
 * Resolution of a database path as if the sim root were the root of the file
 * system: nothing outside the root is reached, whatever the path or its
 * symbolic links say.
 */
#include "liblim_int.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "lim_sim.h"

/* The limits of a real lookup, and no others. */
constexpr int MAX_LINKS = 40;

using Identity = std::pair<dev_t, ino_t>;

/*
 * The walk: the directory reached so far, one descriptor, and the identity
 * of every directory above it up to the root, so that ".." can be checked
 * against the way down rather than trusted.
 */
struct Walk {
	int root;
	int cur;
	std::vector<Identity> above;
};

static Identity
identity(const struct stat &st)
{
	return { st.st_dev, st.st_ino };
}

/*
 * Splits text at slashes onto the front of the pending components.  A
 * trailing slash asks for a directory, as "/." does: it becomes a "."
 * component, which only a directory can be followed by.
 */
static void
push_components(std::vector<std::string> &pending, const std::string &text)
{
	std::vector<std::string> parts;
	std::size_t start = 0;

	while (start <= text.size()) {
		std::size_t end = text.find('/', start);
		if (end == std::string::npos)
			end = text.size();
		if (end > start)
			parts.emplace_back(text, start, end - start);
		start = end + 1;
	}
	if (!text.empty() && text.back() == '/')
		parts.emplace_back(".");
	/* pending is a stack: its back is the next component */
	for (auto it = parts.rbegin(); it != parts.rend(); ++it)
		pending.push_back(*it);
}

static int
read_link(int dirfd, const char *name, std::string *target)
{
	char buf[PATH_MAX];
	ssize_t n = readlinkat(dirfd, name, buf, sizeof buf);

	if (n < 0)
		return -1;
	if (static_cast<std::size_t>(n) >= sizeof buf) {
		errno = ENAMETOOLONG;
		return -1;
	}
	target->assign(buf, static_cast<std::size_t>(n));
	return 0;
}

/* Moves the walk to fd, a directory below or above the current one. */
static void
move_to(Walk *w, int fd)
{
	if (w->cur != w->root)
		close(w->cur);
	w->cur = fd;
}

static int
enter(Walk *w, const char *name)
{
	struct stat st;
	int fd = openat(w->cur, name,
	    O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

	if (fd < 0)
		return -1;
	if (fstat(w->cur, &st) < 0) {
		close(fd);
		return -1;
	}
	w->above.push_back(identity(st));
	move_to(w, fd);
	return 0;
}

/*
 * One level up; at the root, ".." stays at the root.  A parent that is not
 * the directory the walk came through was moved meanwhile, and may lie
 * outside the root: the lookup fails rather than follow it.
 */
static int
leave(Walk *w)
{
	struct stat st;
	int fd;

	if (w->above.empty())
		return 0;
	fd = openat(w->cur, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	if (fstat(fd, &st) < 0 || identity(st) != w->above.back()) {
		close(fd);
		errno = ENOENT;
		return -1;
	}
	w->above.pop_back();
	move_to(w, fd);
	return 0;
}

static void
back_to_root(Walk *w)
{
	w->above.clear();
	move_to(w, w->root);
}

/*
 * Opens path inside the sim root with flags (O_RDWR or O_RDONLY); it must
 * end at an existing regular file.  Returns the descriptor, or -1 with
 * errno.
 */
int
lim_open_in_root(const char *path, int flags)
{
	std::vector<std::string> pending;
	Walk w{};
	int links = 0;
	int fd = -1;

	if (strchr(path, '\n') != nullptr) {
		errno = EINVAL;
		return -1;
	}
	/* PATH_MAX counts the terminating NUL, as the kernel counts it */
	if (strlen(path) >= PATH_MAX) {
		errno = ENAMETOOLONG;
		return -1;
	}
	if (*path == '\0') {
		errno = ENOENT;
		return -1;
	}
	w.root = limSimRootFd();
	if (w.root < 0)
		return -1;
	w.cur = w.root;
	push_components(pending, path);
	while (!pending.empty()) {
		std::string name = pending.back();
		bool last;
		struct stat st;

		pending.pop_back();
		last = pending.empty();
		if (name.size() > NAME_MAX) {
			errno = ENAMETOOLONG;
			goto fail;
		}
		if (name == ".")
			goto next;
		if (name == "..") {
			if (leave(&w) < 0)
				goto fail;
			goto next;
		}
		if (fstatat(w.cur, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) < 0)
			goto fail;
		if (S_ISLNK(st.st_mode)) {
			std::string target;
			if (++links > MAX_LINKS) {
				errno = ELOOP;
				goto fail;
			}
			if (read_link(w.cur, name.c_str(), &target) < 0)
				goto fail;
			if (!target.empty() && target[0] == '/')
				back_to_root(&w);
			push_components(pending, target);
			continue;
		}
		if (S_ISDIR(st.st_mode)) {
			if (enter(&w, name.c_str()) < 0)
				goto fail;
			goto next;
		}
		if (!last) {
			errno = ENOTDIR;
			goto fail;
		}
		if (!S_ISREG(st.st_mode)) {
			errno = EINVAL;
			goto fail;
		}
		fd = openat(w.cur, name.c_str(),
		    flags | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
		if (fd < 0)
			goto fail;
		break;
	next:
		if (last) {
			/* the path ended at a directory */
			errno = EISDIR;
			goto fail;
		}
	}
	if (fd < 0) {
		/* a link with an empty target: nothing named a file */
		errno = ENOENT;
		goto fail;
	}
	move_to(&w, w.root);
	return fd;
fail:
	int e = errno;
	move_to(&w, w.root);
	errno = e;
	return -1;
}

int
limSimOpenDatabase(const char *path)
{
	return lim_open_in_root(path, O_RDONLY);
}
