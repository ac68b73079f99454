/*
 * What the daemon's unit tests share: a tree opened on a fake mount and
 * closed when the test ends, a scan with what it warned, and the file
 * facts that tell a write from none.
 */
#ifndef TULM_TEST_CGTEST_H
#define TULM_TEST_CGTEST_H

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "cgroup.h"
#include "cgtree.h"

namespace cgtest {

/* A tree of the module, closed (not released) when it goes. */
struct Tree {
	CgTree *t = nullptr;

	Tree(const tulmtest::CgFake &fake, const CgOptions *opt = nullptr);
	~Tree();
	Tree(const Tree &) = delete;
	Tree &operator=(const Tree &) = delete;
};

/* One scan: the users it gave, and the warnings on standard error. */
struct Scan {
	std::vector<CgUser> users;
	std::string err;

	/* The user of uid; fails the test when there is none. */
	const CgUser &of(uint32_t uid) const;
};

Scan scan(CgTree *t);

/* What the block between two calls wrote to standard error. */
void capture(void);
std::string captured(void);

/* A file's inode and modification time, which every write changes. */
struct Stamp {
	ino_t ino;
	struct timespec mtime;
	std::string text;
};

Stamp stamp(const std::string &path);
bool same(const Stamp &a, const Stamp &b);
/* Sets path's modification time far back, so that a write shows. */
void age(const std::string &path);

/* A user's index in the last scan. */
std::size_t index_of(const Scan &s, uint32_t uid);

} // namespace cgtest

#endif
