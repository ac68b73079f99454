/*
 * The shared helpers of the daemon's unit tests (cgtest.h).
 */
#include "cgtest.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "liblim.h"
#include "sim.h"

namespace cgtest {

// Helpers report failures through non-fatal checks and still return, so a test runs on with a null
// tree, an empty user or index 0. A scan's result is copied out for lookup by uid, while file
// checks compare a stamp taken before an action with one taken after.
Tree::Tree(const tulmtest::CgFake &fake, const CgOptions *opt)
{
	CgPlace place;

	QuonSetMyname("tulmd");
	if (cgLocateRoot(fake.root.c_str(), &place) != 0) {
		ADD_FAILURE() << "no hierarchy at " << fake.root;
		return;
	}
	t = cgOpen(&place, opt);
	EXPECT_NE(t, nullptr) << fake.root;
}

Tree::~Tree()
{
	if (t != nullptr)
		cgClose(t);
}

const CgUser &
Scan::of(uint32_t uid) const
{
	// Static, since the reference returned must outlive this call.
	static const CgUser none{};

	for (const CgUser &u : users)
		if (u.uid == uid)
			return u;
	ADD_FAILURE() << "no user " << uid << " in the scan";
	return none;
}

void
capture(void)
{
	testing::internal::CaptureStderr();
}

std::string
captured(void)
{
	return testing::internal::GetCapturedStderr();
}

Scan
scan(CgTree *t)
{
	Scan s;
	std::size_t n = 0;

	capture();
	const CgUser *u = cgScan(t, &n);
	// Copies the n users, so the Scan stays usable after the tree is closed.
	s.users.assign(u, u + n);
	s.err = captured();
	return s;
}

std::size_t
index_of(const Scan &s, uint32_t uid)
{
	for (std::size_t i = 0; i < s.users.size(); i++)
		if (s.users[i].uid == uid)
			return i;
	ADD_FAILURE() << "no user " << uid << " in the scan";
	return 0;
}

Stamp
stamp(const std::string &path)
{
	struct stat st {};

	EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
	return { st.st_ino, st.st_mtim, tulmtest::read_file(path) };
}

bool
same(const Stamp &a, const Stamp &b)
{
	return a.ino == b.ino && a.mtime.tv_sec == b.mtime.tv_sec &&
	    a.mtime.tv_nsec == b.mtime.tv_nsec && a.text == b.text;
}

void
age(const std::string &path)
{
	// Access and modification times both become 1000 seconds after the epoch, so even an immediate
	// rewrite gets a different time.
	const struct timespec old[2] = { { 1000, 0 }, { 1000, 0 } };

	EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0) << path;
}

} // namespace cgtest
