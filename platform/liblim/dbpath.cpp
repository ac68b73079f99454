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
#include <vector>

#include "lim_sim.h"

/* Bounds that keep a hostile path from running the walk away. */
constexpr int MAX_LINKS = 40;
constexpr std::size_t MAX_DEPTH = 256;

static void
close_all(std::vector<int> &dirs)
{
	for (int fd : dirs)
		close(fd);
	dirs.clear();
}

/* Splits text at slashes onto the front of the pending components. */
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

/*
 * Opens path inside the sim root for reading and writing; it must end at an
 * existing regular file.  Returns the descriptor, or -1 with errno.
 */
int
lim_open_in_root(const char *path)
{
	std::vector<std::string> pending;
	std::vector<int> dirs;
	int links = 0;
	int fd;

	if (strchr(path, '\n') != nullptr) {
		errno = EINVAL;
		return -1;
	}
	if (*path == '\0') {
		errno = ENOENT;
		return -1;
	}
	fd = open(limSimRoot(), O_PATH | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	dirs.push_back(fd);
	push_components(pending, path);
	if (pending.empty()) {
		close_all(dirs);
		errno = EISDIR;
		return -1;
	}
	while (!pending.empty()) {
		std::string name = pending.back();
		bool last;
		struct stat st;

		pending.pop_back();
		last = pending.empty();
		if (name == ".")
			goto next;
		if (name == "..") {
			/* at the root, .. stays at the root */
			if (dirs.size() > 1) {
				close(dirs.back());
				dirs.pop_back();
			}
			goto next;
		}
		if (fstatat(dirs.back(), name.c_str(), &st,
			AT_SYMLINK_NOFOLLOW) < 0)
			goto fail;
		if (S_ISLNK(st.st_mode)) {
			std::string target;
			if (++links > MAX_LINKS) {
				errno = ELOOP;
				goto fail;
			}
			if (read_link(dirs.back(), name.c_str(), &target) < 0)
				goto fail;
			if (!target.empty() && target[0] == '/') {
				int root = dirs.front();
				dirs.erase(dirs.begin());
				close_all(dirs);
				dirs.push_back(root);
			}
			push_components(pending, target);
			continue;
		}
		if (S_ISDIR(st.st_mode)) {
			if (dirs.size() >= MAX_DEPTH) {
				errno = ENAMETOOLONG;
				goto fail;
			}
			fd = openat(dirs.back(), name.c_str(),
			    O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
			if (fd < 0)
				goto fail;
			dirs.push_back(fd);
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
		fd = openat(dirs.back(), name.c_str(),
		    O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
		if (fd < 0)
			goto fail;
		close_all(dirs);
		return fd;
	next:
		if (last) {
			/* the path ended at a directory */
			errno = EISDIR;
			goto fail;
		}
	}
	/* a symbolic link to the root itself */
	errno = EISDIR;
fail:
	int e = errno;
	close_all(dirs);
	errno = e;
	return -1;
}
