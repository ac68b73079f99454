/*
 * The manual page against the command: every key that show -j writes is
 * named in the page's section on that output.
 */
#include <cctype>
#include <gtest/gtest.h>
#include <string>

#include "sim.h"

using tulmtest::Result;
using tulmtest::SimRoot;

namespace {

/* The page's text from a section heading to the next one. */
std::string
section(const std::string &page, const std::string &heading)
{
	size_t from = page.find("\n.SH " + heading + "\n");
	size_t to = page.find("\n.SH ", from + 1);

	return from == std::string::npos ? "" : page.substr(from, to - from);
}

/* Whether name stands in text as a word of its own. */
bool
named(const std::string &text, const std::string &name)
{
	auto word = [](char c) {
		return isalnum(static_cast<unsigned char>(c)) || c == '_';
	};

	for (size_t at = text.find(name); at != std::string::npos;
	     at = text.find(name, at + 1))
		if ((at == 0 || !word(text[at - 1])) &&
		    (at + name.size() == text.size() ||
			!word(text[at + name.size()])))
			return true;
	return false;
}

TEST(Manual, EveryJsonKeyIsDocumented)
{
	const std::string text = section(tulmtest::read_file(
	    TULM_TEST_SOURCE_DIR "/doc/tulmadm.8"), "JSON OUTPUT");
	ASSERT_NE(text, "");

	/* every key present: lost lnode, a database, a flag, -R */
	SimRoot sim("flag flag.a 1 set\n");
	sim.write("kernel/database", "/var/tulm/tulmDB\n");
	Result r = sim.tulmadm({ "show", "-j", "-R" });
	ASSERT_EQ(r.status, 0) << r.err;
	Result keys = tulmtest::json_view("keys", r.out);
	ASSERT_EQ(keys.status, 0) << keys.err;

	int count = 0;
	for (const std::string &path : tulmtest::lines(keys.out)) {
		std::string name;
		for (char c : path + ".") {
			if (c != '.' && c != '[' && c != ']') {
				name += c;
				continue;
			}
			if (!name.empty()) {
				EXPECT_TRUE(named(text, name)) << name << " of "
							       << path;
			}
			name.clear();
		}
		count++;
	}
	EXPECT_GT(count, 60);
}

} // namespace
