/*
 * The cost rows, which this system refuses before their handler runs: their
 * handlers called through the rows as the parser calls them, so that they
 * stay right for a system that implements the costs.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "idents.h"
#include "liblim.h"
#include "tulmadm.h"

namespace {

/* The row named name, its text translated as at start-up. */
const ParamIdent *
row(const char *name)
{
	if (pidents[0].text == nullptr) {
		QuonSetMyname("tulmadm");
		translate_parameter_idents(pidents);
	}
	for (const ParamIdent *p = pidents; p->name != nullptr; p++)
		if (strcmp(p->name, name) == 0)
			return p;
	return nullptr;
}

void
apply(const ParamIdent *p, const char *value)
{
	p->handler(p->target, p->fallback, value, p->text);
}

const char CLICK_WARNING[] =
    "tulmadm: Warning: non-zero click cost can have bad effects.\n";

TEST(CostRows, StoreTheValueModulo2To32)
{
	const struct {
		const char *row, *value;
		uint32_t fallback, want;
		bool warns;
	} cases[] = {
		{ "bio", "-1", 0, 4294967295u, false },
		{ "bio", "4294967295", 0, 4294967295u, false },
		{ "bio", "4294967296", 0, 4294967295u, false },
		{ "bio", "-4294967295", 0, 1, false },
		{ "bio", "-4294967296", 0, 4294967295u, false },
		{ "bio", "99999999999999999999999", 0, 4294967295u, false },
		{ "bio", " +7", 0, 7, false },
		{ "bio", "", 12, 12, false },
		{ "tio", "3", 0, 3, false },
		{ "swtch", "-0", 0, 0, false },
		{ "tick", "", 9, 9, false },
		{ "click", "0", 0, 0, false },
		{ "click", "3", 0, 3, true },
		{ "click", "-1", 0, 4294967295u, true },
		{ "click", "", 0, 0, false },
		{ "click", "", 5, 5, true }, /* a non-zero default warns too */
	};

	for (const auto &c : cases) {
		const ParamIdent *p = row(c.row);
		ASSERT_NE(p, nullptr) << c.row;
		auto *target = static_cast<uint32_t *>(p->target);
		/* the fallback is the same field of the defaults */
		*static_cast<uint32_t *>(const_cast<void *>(p->fallback)) =
		    c.fallback;
		*target = 77;
		testing::internal::CaptureStderr();
		apply(p, c.value);
		EXPECT_EQ(testing::internal::GetCapturedStderr(),
		    c.warns ? CLICK_WARNING : "")
		    << c.row << "=" << c.value;
		EXPECT_EQ(*target, c.want) << c.row << "=" << c.value;
	}
}

TEST(CostRows, RefusedValues)
{
	const struct {
		const char *row, *value, *err;
	} cases[] = {
		{ "bio", "5x", "^tulmadm: Malformed number: 5x\n$" },
		{ "click", "-", "^tulmadm: Malformed number: -\n$" },
		{ "tio", "0x10", "^tulmadm: Malformed number: 0x10\n$" },
		{ "syscall", "", "^tulmadm: syscall should be followed by an "
		    "integer number: syscall=1234\n$" },
	};

	for (const auto &c : cases)
		EXPECT_EXIT(apply(row(c.row), c.value),
		    testing::ExitedWithCode(2), c.err)
		    << c.row << "=" << c.value;
}

} // namespace
