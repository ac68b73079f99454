/*
 * Numbers with units: every unit class with its suffixes and a refused one
 * after them, each size field of the type word with its overflow check,
 * integers beyond 32 and 64 bits, floating values and their refusals.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "liblim.h"
#include "scanvals.h"
#include "scanvals_int.h"

namespace {

/* Type words: size field and unit class. */
constexpr uint32_t HUGE = 0x1000000, LONG = 0x100000, SHORT = 0x10000;
constexpr uint64_t UNTOUCHED = 0xa5a5a5a5a5a5a5a5ULL;

struct Case {
	uint32_t type;
	const char *text;
	int rc;
	uint64_t want;
	const char *warning; /* what goes to standard error */
};

/* The stored field of the width the type word selects. */
uint64_t
stored(const scanvals::ScanValue &v)
{
	if (v.type & 0x0f000000)
		return v.value.huge_val;
	if (v.type & 0x00f00000)
		return v.value.long_val;
	if (v.type & 0x000f0000)
		return v.value.short_val;
	return v.value.huge_val;
}

void
check(const Case &c)
{
	scanvals::ScanValue v;
	std::string err;
	int rc;

	v.type = c.type;
	v.value.huge_val = UNTOUCHED;
	testing::internal::CaptureStderr();
	rc = scanvals::scannum(c.text, &v);
	err = testing::internal::GetCapturedStderr();
	SCOPED_TRACE(testing::Message() << std::hex << "type 0x" << c.type
				       << " text \"" << c.text << "\"");
	EXPECT_EQ(c.rc, rc);
	EXPECT_EQ(c.warning, err);
	if (rc == 0 && (c.type & 0x0fff0000) != 0)
		EXPECT_EQ(c.want, stored(v));
	else
		EXPECT_EQ(UNTOUCHED, v.value.huge_val);
}

const char HUGE_OVF[] = "overflow (type huge)\n";
const char LONG_OVF[] = "overflow (type long)\n";
const char SHORT_OVF[] = "overflow (type short)\n";

/* One row per text: what it gives in each unit class and width. */
const Case scan_cases[] = {
	/* class 4: multipliers, bytes, the ceiling of 1024-byte units */
	{ HUGE | 4, "1K", 0, 1, "" },
	{ HUGE | 4, "1M", 0, 1024, "" },
	{ HUGE | 4, "1g", 0, 1048576, "" },
	{ HUGE | 4, "1T", 0, 1073741824, "" },
	{ HUGE | 4, "1P", 0, 1099511627776ULL, "" },
	{ HUGE | 4, "1E", 0, 1125899906842624ULL, "" },
	{ HUGE | 4, "1000", 0, 1, "" },
	{ HUGE | 4, "1025", 0, 2, "" },
	{ HUGE | 4, "2048", 0, 2, "" },
	{ HUGE | 4, "0", 0, 0, "" },
	{ HUGE | 4, "1KB", 0, 1, "" },
	{ HUGE | 4, "1kb", 0, 1, "" },
	{ HUGE | 4, "1Kb", 0, 1, "" },
	{ HUGE | 4, "1 K", 0, 1, "" },
	{ HUGE | 4, "1B", 0, 1, "" },
	{ HUGE | 4, "1bB", 0, 1, "" },
	{ HUGE | 4, "1KBB", -1, 0, "" },
	{ HUGE | 4, "1BK", -1, 0, "" },
	{ HUGE | 4, "1Kx", -1, 0, "" },
	{ HUGE | 4, "1P5", -1, 0, "" },
	{ HUGE | 4, "1K ", -1, 0, "" },
	{ HUGE | 4, "1K.", -1, 0, "" },
	{ HUGE | 4, "1h", -1, 0, "" },
	{ HUGE | 4, "", 0, 0, "" },
	{ HUGE | 4, "K", 0, 0, "" },
	{ HUGE | 4, "0x10K", 0, 16, "" },
	{ HUGE | 4, "0X10k", 0, 16, "" },
	{ HUGE | 4, "010K", 0, 8, "" },
	{ HUGE | 4, "08", -1, 0, "" },
	/* "0b" is a zero of bytes, not a binary prefix */
	{ HUGE | 4, "0b", 0, 0, "" },
	{ HUGE | 4, "0b1", -1, 0, "" },
	{ HUGE | 4, "+1K", 0, 1, "" },
	{ HUGE | 4, "18446744073709551615", 0, 18014398509481984ULL, "" },
	/* class 2: 512-byte units; floating values truncate */
	{ HUGE | 2, "1K", 0, 2, "" },
	{ HUGE | 2, "1000", 0, 2, "" },
	{ HUGE | 2, "1000.0", 0, 1, "" },
	{ HUGE | 2, "1.5K", 0, 3, "" },
	{ HUGE | 2, "512B", 0, 1, "" },
	{ HUGE | 2, "8191E", 0, 18444492273895866368ULL, "" },
	{ HUGE | 2, "16383E", -1, 0, HUGE_OVF },
	/* class 1: time units only */
	{ HUGE | 1, "5h", 0, 18000, "" },
	{ HUGE | 1, "5H", 0, 18000, "" },
	{ HUGE | 1, "1w", 0, 604800, "" },
	{ HUGE | 1, "90", 0, 90, "" },
	{ HUGE | 1, "1.5h", 0, 5400, "" },
	{ HUGE | 1, "5K", -1, 0, "" },
	{ HUGE | 1, "5hx", -1, 0, "" },
	{ HUGE | 1, "5h1h", -1, 0, "" },
	/* classes 3 and 5: a size, a decimal point, then a time unit */
	{ HUGE | 3, "10K.h", 0, 72000, "" },
	{ HUGE | 3, "10Kh", 0, 72000, "" },
	{ HUGE | 3, "10m", 0, 20480, "" },
	{ HUGE | 3, "10Bm", 0, 60, "" },
	{ HUGE | 3, "1K.", 0, 2, "" },
	{ HUGE | 3, "1K..h", -1, 0, "" },
	{ HUGE | 3, "1hK", -1, 0, "" },
	{ HUGE | 5, "1K.h", 0, 3600, "" },
	{ HUGE | 5, "1Kh.", -1, 0, "" },
	/* no class: the bare number; the key is all twelve bits */
	{ HUGE, "5", 0, 5, "" },
	{ HUGE, "5K", -1, 0, "" },
	{ HUGE, "5s", -1, 0, "" },
	{ HUGE | 6, "5h", -1, 0, "" },
	{ HUGE | 0x104, "1K", -1, 0, "" },
	{ HUGE | 0x104, "1024", 0, 1024, "" },
	/* each width checks its own range */
	{ LONG | 4, "1T", 0, 1073741824, "" },
	{ LONG | 4, "4T", -1, 0, LONG_OVF },
	{ LONG, "4294967295", 0, 4294967295ULL, "" },
	{ LONG, "0xffffffff", 0, 4294967295ULL, "" },
	{ LONG, "4294967296", -1, 0, LONG_OVF },
	{ LONG, "4294967295.0", 0, 4294967295ULL, "" },
	{ LONG, "4294967295.5", -1, 0, LONG_OVF },
	{ LONG | 3, "1e30.", -1, 0, LONG_OVF },
	{ LONG | 3, "4T.", -1, 0, LONG_OVF },
	{ SHORT | 4, "63M", 0, 64512, "" },
	{ SHORT | 4, "64M", -1, 0, SHORT_OVF },
	{ SHORT, "65535", 0, 65535, "" },
	{ SHORT, "65536", -1, 0, SHORT_OVF },
	{ SHORT, "65535.0", 0, 65535, "" },
	{ SHORT, "65535.5", -1, 0, SHORT_OVF },
	{ HUGE, "18446744073709551615", 0, UINT64_MAX, "" },
	{ HUGE, "18446744073709551616", -1, 0, HUGE_OVF },
	{ HUGE, "0x10000000000000000", -1, 0, HUGE_OVF },
	{ LONG, "18446744073709551616", -1, 0, HUGE_OVF },
	/* any bit of a size field selects it; the first field set decides */
	{ 0x8000000, "4294967296", 0, 4294967296ULL, "" },
	{ 0x800000, "4294967296", -1, 0, LONG_OVF },
	{ 0x80000, "65536", -1, 0, SHORT_OVF },
	{ HUGE | LONG, "4294967296", 0, 4294967296ULL, "" },
	{ LONG | SHORT, "65536", 0, 65536, "" },
	/* no size field: validated and scaled, nothing stored */
	{ 4, "1K", 0, 0, "" },
	{ 4, "1x", -1, 0, "" },
	{ 4, "99999999999999999999", -1, 0, HUGE_OVF },
	/* a negative number or a NaN is outside every width */
	{ HUGE, "-", -1, 0, "" },
	{ HUGE, "-0", 0, 0, "" },
	{ HUGE, "-1", -1, 0, HUGE_OVF },
	{ LONG, "-1", -1, 0, LONG_OVF },
	{ SHORT | 4, "-1K", -1, 0, SHORT_OVF },
	{ 4, "-1", -1, 0, HUGE_OVF },
	{ HUGE, "-99999999999999999999", -1, 0, HUGE_OVF },
	{ HUGE, "-0.0", 0, 0, "" },
	{ HUGE, "-1.5", -1, 0, HUGE_OVF },
	{ LONG, "-0.5", -1, 0, LONG_OVF },
	{ HUGE | 3, "nan.", -1, 0, HUGE_OVF },
	{ LONG | 3, "nan.", -1, 0, LONG_OVF },
	{ SHORT | 3, "nan.", -1, 0, SHORT_OVF },
	/* floating values up to 2^64, and past it */
	{ HUGE, "1.5", 0, 1, "" },
	{ HUGE, "1.e19", 0, 10000000000000000000ULL, "" },
	{ HUGE, "18446744073709549568.0", 0, 18446744073709549568ULL, "" },
	{ HUGE, "18446744073709551616.0", -1, 0, HUGE_OVF },
	{ HUGE | 3, "inf.", -1, 0, HUGE_OVF },
	{ HUGE | 3, "1e400.", -1, 0, HUGE_OVF },
	{ HUGE | 2, "1e400.", -1, 0, "" },
	/* a narrower width says its own overflow past 2^64 too */
	{ LONG, "18446744073709551616.0", -1, 0, LONG_OVF },
	{ SHORT, "18446744073709551616.0", -1, 0, SHORT_OVF },
	{ LONG, "1.0e30", -1, 0, LONG_OVF },
	{ SHORT, "1.0e30", -1, 0, SHORT_OVF },
	{ LONG | 3, "1.0Ew", -1, 0, LONG_OVF },
	{ SHORT | 3, "inf.", -1, 0, SHORT_OVF },
	{ 4, "1.0e30", -1, 0, HUGE_OVF },
	/* while an integer's scaling past 64 bits stays huge */
	{ LONG | 2, "16383E", -1, 0, HUGE_OVF },
	{ SHORT | 2, "16383E", -1, 0, HUGE_OVF },
	/* a floating item differs only in its usage */
	{ HUGE | 0x10, "2.5", 0, 2, "" },
	{ HUGE | 0x10, "1.5e3", 0, 1500, "" },
};

TEST(ScanNum, TextsGiveTheirValuesAndWarnings)
{
	for (const auto &c : scan_cases)
		check(c);
}

TEST(ScanNum, MachineUnitsTakeTheNumberUnscaled)
{
	for (uint32_t cls = 0; cls <= 5; cls++) {
		check({ HUGE | cls, "7u", 0, 7, "" });
		check({ HUGE | cls, "7 u", 0, 7, "" });
		check({ HUGE | cls, "7u5", -1, 0, "" });
		check({ HUGE | cls, "7Ku", -1, 0, "" });
	}
}

TEST(ScanNum, AccrualQuantumScalesAccruedClasses)
{
	limAccrueQuant = 60;
	check({ HUGE | 3, "10K.h", 0, 4320000, "" });
	check({ HUGE | 4, "10K", 0, 10, "" });
	/* a quantum of 0 counts as 1 */
	limAccrueQuant = 0;
	check({ HUGE | 3, "10K.h", 0, 72000, "" });
	/* the factor's own overflow check */
	limAccrueQuant = UINT32_MAX;
	check({ HUGE | 3, "1Kw", 0, 2ULL * UINT32_MAX * 604800, "" });
	check({ HUGE | 3, "10000Kw", -1, 0, HUGE_OVF });
}

TEST(ScanNum, BadAndLongTexts)
{
	std::string nines(1 << 20, '9'), junk = "1" + std::string(1 << 20, 'K');

	check({ HUGE, nines.c_str(), -1, 0, HUGE_OVF });
	check({ HUGE | 4, junk.c_str(), -1, 0, "" });
	check({ HUGE | 4, "\xff", -1, 0, "" });
	check({ HUGE | 4, "1K\xff", -1, 0, "" });
}

TEST(MultiplierShift, ReadsOneLetterInEitherCase)
{
	const struct {
		const char *text;
		int rc, shift;
	} cases[] = {
		{ "b", 1, 0 }, { "K", 1, 10 }, { "k", 1, 10 }, { "M", 1, 20 },
		{ "g", 1, 30 }, { "T", 1, 40 }, { "p", 1, 50 }, { "E", 1, 60 },
		{ "kx", 1, 10 }, { "x", 0, 0 }, { "", 0, 0 }, { "1", 0, 0 },
	};

	for (const auto &c : cases) {
		int shift = -1;

		EXPECT_EQ(c.rc, scanvals::multiplier_shift(c.text, &shift))
		    << c.text;
		EXPECT_EQ(c.shift, shift) << c.text;
	}
}

} // namespace
