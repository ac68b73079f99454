/*
 * The limits library's own logic, called directly: byte order at the kernel
 * boundary, text helpers, and the configuration reader.
 */
#include "liblim.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "lim_internal.h"
#include "lim_sim.h"
#include "sim.h"

namespace {

// Fills the host's structure, converts it with limToKernel() and looks at single bytes of the
// image, then converts it back and compares. The tests after it call the library's helpers in the
// same direct way, mostly from tables of input and expected result; only the configuration tests
// need a sim root, because the reader takes its file from there.
TEST(Layout, FieldsAreBigEndianAtTheirOffsets)
{
	KernelLimits k{};
	unsigned char b[KERNEL_LIMITS_SIZE];

	k.delta = 4;
	k.flags = 0x01020304;
	// A negative value in two bytes: -2 is ff fe in two's complement, found at offset 170.
	k.hz = -2;
	k.pri_decay_bias = 0x1122334455667788ULL;
	// The IEEE 754 double 1.0 is 3ff0000000000000, so its high byte 3f comes first, at offset 24.
	k.maxpri = 1.0;
	k.reserved_4[0] = 0xab;
	limToKernel(&k, b);
	EXPECT_EQ(b[16], 0x00);
	EXPECT_EQ(b[17], 0x04);
	// The flags fill bytes 0 to 3 and the first reserved byte follows directly at 4.
	EXPECT_EQ(0, memcmp(b, "\x01\x02\x03\x04\xab", 5));
	EXPECT_EQ(0, memcmp(b + 170, "\xff\xfe", 2));
	EXPECT_EQ(0, memcmp(b + 88, "\x11\x22\x33\x44\x55\x66\x77\x88", 8));
	EXPECT_EQ(0, memcmp(b + 24, "\x3f\xf0\0\0\0\0\0\0", 8));

	KernelLimits back{};
	limFromKernel(b, &back);
	EXPECT_EQ(0, memcmp(&k, &back, sizeof k));
}

TEST(Layout, EveryFieldIsListedOnceInOffsetOrder)
{
	unsigned last = 0, count = 0;

	// The table ends with an entry whose name is null.
	for (const LimField *f = limFields; f->name != nullptr; f++) {
		// The first entry has no predecessor, and its offset may be 0, which is not greater than
		// the starting value of last.
		if (count++ > 0) {
			EXPECT_GT(f->offset, last) << f->name;
		}
		last = f->offset;
		// The lookup must return this very entry. If two entries had the same name, it could
		// return only one of them, and the other would fail here.
		EXPECT_EQ(limFieldByName(f->name), f);
	}
	EXPECT_EQ(count, 36u);
	// Reserved bytes are part of the structure but not of the table, so they cannot be named.
	EXPECT_EQ(limFieldByName("reserved_4"), nullptr);
}

TEST(Text, WideConversionRefusesInvalidText)
{
	// The conversions follow the process's locale. In the default "C" locale the UTF-8 sequences
	// below would not be read as single characters.
	ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
	wchar_t *w = new_wcs("gr\xc3\xbc\xc3\x9f");
	ASSERT_NE(w, nullptr);
	// Six bytes make four characters, since the last two take two bytes each.
	EXPECT_EQ(wcslen(w), 4u);

	char buf[8];
	// The result counts the terminator: six bytes of text and one more make 7, which is why a
	// buffer of 6 is refused with 0 below.
	EXPECT_EQ(wstostr(buf, sizeof buf, w), 7);
	EXPECT_STREQ(buf, "gr\xc3\xbc\xc3\x9f");
	EXPECT_EQ(wstostr(buf, 6, w), 0) << "does not fit";
	free(w);

	// One invalid byte refuses the whole text; the good part before it is not returned.
	EXPECT_EQ(new_wcs("bad \xff byte"), nullptr);
	EXPECT_EQ(new_wcs(nullptr), nullptr);

	w = new_wcs("MiXeD \xc3\x84");
	// Works in place, and beyond ASCII too: U+00C4 becomes U+00E4.
	wcs_towlower(w);
	EXPECT_STREQ(w, L"mixed \u00e4");
	free(w);
}

TEST(Text, WidthsAndJustificationCountColumns)
{
	ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
	// Widths are terminal columns, neither bytes nor characters. A character that cannot be
	// printed and each byte that cannot be decoded count one, so "x\xe6\x97" is 1 + 1 + 1 = 3.
	const struct {
		const char *text;
		int width;
	} cases[] = {
		{ "", 0 },
		{ "abc", 3 },
		{ "\xc3\xa4\xc3\xb6", 2 },	/* two letters, four bytes */
		{ "\xe6\x97\xa5\xe6\x9c\xac", 4 }, /* two wide characters */
		{ "a\tb", 3 },			/* non-printable: one */
		{ "a\xff", 2 },			/* invalid byte: one */
		/* beyond ASCII: C1 controls, invalid and cut sequences */
		{ "\xc2\x85", 1 },		/* U+0085 */
		{ "a\xc2\x9b" "b", 3 },		/* U+009B */
		{ "\xc2\x80\xc2\x9f", 2 },	/* U+0080, U+009F */
		{ "\xe2\x80\x8b", 0 },		/* zero width space */
		{ "e\xcc\x81", 1 },		/* a combining accent */
		{ "\x80", 1 },			/* a lone continuation */
		{ "\xc0\xaf", 2 },		/* overlong: two bad bytes */
		{ "\xed\xa0\x80", 3 },		/* a surrogate, byte by byte */
		{ "x\xe6\x97", 3 },		/* cut: each byte one */
	};
	for (const auto &c : cases)
		EXPECT_EQ(mbs_width(c.text), c.width) << c.text;

	// The letter has two bytes but one column, so a width of 3 takes two spaces. The last argument
	// is 0 for padding after the text and 1 for padding before it.
	EXPECT_STREQ(mbs_just("\xc3\xa4", 3, 0), "\xc3\xa4  ");
	EXPECT_STREQ(mbs_just("\xc3\xa4", 3, 1), "  \xc3\xa4");
	// Text wider than the field is returned whole, not cut.
	EXPECT_STREQ(mbs_just("abcd", 3, 1), "abcd");
	EXPECT_STREQ(mbs_just("", 2, 0), "  ");
}

TEST(Text, LabelArraysTranslateAndMeasure)
{
	// The entry with a null label ends the array.
	TransLabel labels[] = {
		{ "ab", 0, nullptr, 0 },
		{ "abcde", 0, nullptr, 0 },
		{ nullptr, 0, nullptr, 0 },
	};

	// The return value is the longest length, here the 5 of "abcde", and each entry also gets its
	// own.
	EXPECT_EQ(trans_and_set_lengths_array(labels), 5);
	EXPECT_STREQ(labels[0].trans, "ab");
	EXPECT_EQ(labels[1].trans_len, 5u);
	EXPECT_EQ(labels[2].trans, nullptr);
}

TEST(Support, UnitsAndLimits)
{
	// Only 1 to 5 are units and come back unchanged; -1, 0, 6 and 7 all become 0.
	for (int k = -1; k <= 7; k++)
		EXPECT_EQ(Units(k), k >= 1 && k <= 5 ? k : 0) << k;
	EXPECT_EQ(QUON_MAXUHUGE, UINT64_MAX);
	EXPECT_STREQ(limsysmess(124, EIO), strerror(EIO));
}

TEST(Support, ErrnoNamesAndNumbers)
{
	// A name must match whole and in its case, and a number must lie in 1 to 4095. Since 0 is no
	// error number, it can stand for unknown, and "0" itself is unknown too. Aliases share one
	// number on Linux, so a table with a single name per number would miss some of these.
	const struct {
		const char *text;
		int err; /* 0: unknown */
	} cases[] = {
		{ "EIO", EIO },
		{ "E2BIG", E2BIG },
		{ "EHWPOISON", EHWPOISON },
		/* aliases of other names */
		{ "ENOTSUP", ENOTSUP },
		{ "EOPNOTSUPP", EOPNOTSUPP },
		{ "EWOULDBLOCK", EWOULDBLOCK },
		{ "EAGAIN", EAGAIN },
		{ "EDEADLOCK", EDEADLOCK },
		{ "EDEADLK", EDEADLK },
		{ "1", 1 },
		{ "28", ENOSPC },
		{ "4095", 4095 },
		{ "4096", 0 },
		{ "0", 0 },
		{ "-5", 0 },
		{ "5x", 0 },
		{ "", 0 },
		{ "E", 0 },
		{ "eio", 0 },
		{ "EIO ", 0 },
		{ "EIOX", 0 },
	};
	for (const auto &c : cases)
		EXPECT_EQ(limErrnoByName(c.text), c.err) << "[" << c.text
							  << "]";
}

/* One rule a row; the limits and one past each, and every form refused. */
TEST(Support, BoundedIntegers)
{
	// A recognisable value put in the result beforehand; a refused text must leave it there.
	constexpr unsigned long long UNTOUCHED = 0xdeadbeef;
	const LimIntRule byte = { 10, 0, 0, 255 };
	const LimIntRule signed_byte = { 10, LIM_INT_SIGN, -128, 127 };
	const LimIntRule minus_only = { 10, LIM_INT_MINUS, 0, 65535 };
	// The range reaches down to -5 but only a plus is allowed, so "-5" is refused as malformed
	// (EINVAL) and not as out of range.
	const LimIntRule plus_only = { 10, LIM_INT_PLUS, -5, 5 };
	const LimIntRule level = { 10, LIM_INT_BLANKS | LIM_INT_SIGN, 1, 3 };
	// Base 0 lets the prefix choose: "0x1F" is 31, "017" is octal 15, and "08" fails because 8 is
	// no octal digit.
	const LimIntRule any_base = { 0, 0, 0, UINT32_MAX };
	// The range runs from -1 up to the largest 64-bit value. "-0x1" and "ffffffffffffffff"
	// therefore give the same bits, and both are in range.
	const LimIntRule hex = { 16, LIM_INT_SIGN, -1, UINT64_MAX };
	const LimIntRule widest = { 10, LIM_INT_SIGN, INT64_MIN, UINT64_MAX };
	// Clamping replaces a value outside the range by the nearer bound, even one too large for 64
	// bits: "6" gives 5. Malformed text is still refused.
	const LimIntRule clamped = { 10, LIM_INT_SIGN | LIM_INT_CLAMP, -5, 5 };
	const LimIntRule clamped_up = { 10, LIM_INT_CLAMP, 2, 9 };
	const LimIntRule base36 = { 36, 0, 0, UINT64_MAX };
	const LimIntRule base2 = { 2, 0, 0, 255 };
	// Bases 1 and 37 lie just outside the possible 2 to 36; the rule itself is refused with
	// EINVAL, even for a plain "0".
	const LimIntRule base1 = { 1, 0, 0, 255 };
	const LimIntRule base37 = { 37, 0, 0, 255 };
	// The whole text is checked before the range: a number far too large with an x behind it gives
	// EINVAL, not ERANGE.
	const struct {
		const char *text;
		const LimIntRule *rule;
		int err; /* 0: read */
		// Negative results are given as their 64-bit two's complement, so -128 is the unsigned
		// value 2^64 - 128.
		unsigned long long bits;
	} cases[] = {
		{ "0", &byte, 0, 0 },
		{ "255", &byte, 0, 255 },
		{ "256", &byte, ERANGE, UNTOUCHED },
		{ "0255", &byte, 0, 255 },
		{ "", &byte, EINVAL, UNTOUCHED },
		{ "+1", &byte, EINVAL, UNTOUCHED },
		{ "-0", &byte, EINVAL, UNTOUCHED },
		{ " 1", &byte, EINVAL, UNTOUCHED },
		{ "1 ", &byte, EINVAL, UNTOUCHED },
		{ "12x", &byte, EINVAL, UNTOUCHED },
		{ "0x1", &byte, EINVAL, UNTOUCHED },
		{ "99999999999999999999999x", &byte, EINVAL, UNTOUCHED },
		{ "-128", &signed_byte, 0, static_cast<unsigned long long>(-128) },
		{ "-129", &signed_byte, ERANGE, UNTOUCHED },
		{ "127", &signed_byte, 0, 127 },
		{ "+127", &signed_byte, 0, 127 },
		{ "128", &signed_byte, ERANGE, UNTOUCHED },
		{ "-", &signed_byte, EINVAL, UNTOUCHED },
		{ "+", &signed_byte, EINVAL, UNTOUCHED },
		{ "--1", &signed_byte, EINVAL, UNTOUCHED },
		{ "+-1", &signed_byte, EINVAL, UNTOUCHED },
		{ "- 1", &signed_byte, EINVAL, UNTOUCHED },
		{ "-0", &minus_only, 0, 0 },
		{ "-1", &minus_only, ERANGE, UNTOUCHED },
		{ "+1", &minus_only, EINVAL, UNTOUCHED },
		{ "+5", &plus_only, 0, 5 },
		{ "-5", &plus_only, EINVAL, UNTOUCHED },
		{ " \t\n\v\f\r2", &level, 0, 2 },
		{ " +3", &level, 0, 3 },
		{ "  -1", &level, ERANGE, UNTOUCHED },
		{ "0", &level, ERANGE, UNTOUCHED },
		{ "-0", &level, ERANGE, UNTOUCHED },
		{ "4", &level, ERANGE, UNTOUCHED },
		{ "   ", &level, EINVAL, UNTOUCHED },
		{ "2 ", &level, EINVAL, UNTOUCHED },
		{ "+ 2", &level, EINVAL, UNTOUCHED },
		{ "0x1F", &any_base, 0, 31 },
		{ "0X1f", &any_base, 0, 31 },
		{ "017", &any_base, 0, 15 },
		{ "0", &any_base, 0, 0 },
		{ "08", &any_base, EINVAL, UNTOUCHED },
		{ "0x", &any_base, EINVAL, UNTOUCHED },
		{ "0xg", &any_base, EINVAL, UNTOUCHED },
		{ "0b1", &any_base, EINVAL, UNTOUCHED },
		{ "4294967295", &any_base, 0, UINT32_MAX },
		{ "0xffffffff", &any_base, 0, UINT32_MAX },
		{ "037777777777", &any_base, 0, UINT32_MAX },
		{ "4294967296", &any_base, ERANGE, UNTOUCHED },
		{ "0x100000000", &any_base, ERANGE, UNTOUCHED },
		{ "-1", &any_base, EINVAL, UNTOUCHED },
		{ "fF", &hex, 0, 255 },
		{ "0xff", &hex, 0, 255 },
		{ "-0x1", &hex, 0, UINT64_MAX },
		{ "-0x2", &hex, ERANGE, UNTOUCHED },
		{ "ffffffffffffffff", &hex, 0, UINT64_MAX },
		{ "10000000000000000", &hex, ERANGE, UNTOUCHED },
		{ "18446744073709551615", &widest, 0, UINT64_MAX },
		{ "18446744073709551616", &widest, ERANGE, UNTOUCHED },
		{ "-9223372036854775808", &widest, 0, 1ULL << 63 },
		{ "-9223372036854775809", &widest, ERANGE, UNTOUCHED },
		{ "5", &clamped, 0, 5 },
		{ "6", &clamped, 0, 5 },
		{ "-6", &clamped, 0, static_cast<unsigned long long>(-5) },
		{ "99999999999999999999999", &clamped, 0, 5 },
		{ "-99999999999999999999999", &clamped, 0,
		    static_cast<unsigned long long>(-5) },
		{ "5x", &clamped, EINVAL, UNTOUCHED },
		{ "", &clamped, EINVAL, UNTOUCHED },
		{ "1", &clamped_up, 0, 2 },
		{ "10", &clamped_up, 0, 9 },
		{ "zZ", &base36, 0, 35 * 36 + 35 },
		{ "z!", &base36, EINVAL, UNTOUCHED },
		{ "11111111", &base2, 0, 255 },
		{ "102", &base2, EINVAL, UNTOUCHED },
		{ "0", &base1, EINVAL, UNTOUCHED },
		{ "0", &base37, EINVAL, UNTOUCHED },
	};
	for (const auto &c : cases) {
		unsigned long long bits = UNTOUCHED;

		// Cleared so that the check below also shows that a successful scan leaves errno alone.
		errno = 0;
		EXPECT_EQ(limScanInteger(c.text, c.rule, &bits),
		    c.err == 0 ? 0 : -1) << "[" << c.text << "]";
		EXPECT_EQ(errno, c.err) << "[" << c.text << "]";
		EXPECT_EQ(bits, c.bits) << "[" << c.text << "]";
	}
}

/* The configuration reader, in a sim root of its own per case. */
struct ConfigCase {
	const char *name;
	const char *text;
	int rc;
	uint32_t default_flags;
	const char *entries; /* "name type word slot;" per entry */
};

// Walks the entries with a cursor until limNext() returns null and puts them into one string, so
// that number, order and contents are compared at once. An entry holds its name as an offset into
// _Lstring.
std::string
read_entries(void)
{
	LimCursor c;
	std::string s;

	limRewind(&c, 0);
	while (ConfigEntry *e = limNext(&c))
		s += std::string(_Lstring + e->name_offset) + " " +
		    std::to_string(e->type) + " " +
		    std::to_string(e->flag_word) + " " +
		    std::to_string(e->flag_slot) + ";";
	return s;
}

TEST(Config, ReaderTable)
{
	// Each slot of word 0 has two default bits at twice its number: set is 1, clear 2, group 3.
	// Slot 2 set and slot 1 group give (1 << 4) | (3 << 2) = 28. Slot 15 takes the top two bits,
	// so slot 16 has no room but is still listed. A bad line anywhere fails the whole read, and
	// good entries before it are dropped.
	const ConfigCase cases[] = {
		{ "empty", "", 0, 0, "" },
		{ "comments and blanks", "# x\n\n   \t\n", 0, 0, "" },
		{ "flags in file order",
		    "flag flag.b 2 set\nattr cpu 7\nflag a 1 group 0 # c\n",
		    0, (1u << 4) | (3u << 2), "flag.b 4033 0 2;cpu 7 0 0;a 4033 0 1;" },
		{ "word other than 0 and slot 16 add no default bits",
		    "flag x 3 clear 1\nflag y 16 set\nflag z 15 clear\n", 0,
		    2u << 30, "x 4033 1 3;y 4033 0 16;z 4033 0 15;" },
		{ "unknown keyword", "flag a 1 set\nflg b 1 set\n", -1, 0, "" },
		{ "missing field", "flag a 1\n", -1, 0, "" },
		{ "extra field", "attr a 1 2\n", -1, 0, "" },
		{ "slot out of range", "flag a 256 set\n", -1, 0, "" },
		{ "bad default", "flag a 1 on\n", -1, 0, "" },
		{ "type out of range", "attr a 65536\n", -1, 0, "" },
		{ "accrue zero", "accrue 0\n", -1, 0, "" },
		{ "accrue largest", "accrue 4294967295\n", 0, 0, "" },
		{ "accrue one past", "accrue 4294967296\n", -1, 0, "" },
		{ "accrue signed", "accrue +5\n", -1, 0, "" },
		{ "signed number", "flag a -1 set\n", -1, 0, "" },
	};

	/* the library decides its root once per process */
	tulmtest::SimRoot sim;
	setenv("TULM_SIMROOT", sim.root.c_str(), 1);
	ASSERT_EQ(std::string(limSimRoot()), sim.root);
	for (const auto &c : cases) {
		// The root stays the same and only its file is replaced; each read must start afresh, or
		// entries of the case before would show up.
		sim.write("etc/limconf", c.text);
		EXPECT_EQ(limReadConfig(0), c.rc) << c.name;
		uint32_t word;
		// The header is addressed by byte offset, and copying the word out avoids relying on its
		// alignment.
		memcpy(&word, _Lheader + LIM_HEADER_DEFAULT_FLAGS, sizeof word);
		EXPECT_EQ(word, c.default_flags) << c.name;
		EXPECT_EQ(read_entries(), c.entries) << c.name;
	}
}

TEST(Config, AccrualQuantumAndMissingFile)
{
	tulmtest::SimRoot sim("accrue 60\n");
	setenv("TULM_SIMROOT", sim.root.c_str(), 1);
	ASSERT_EQ(std::string(limSimRoot()), sim.root);

	// The quantum is 1 until a configuration sets it.
	EXPECT_EQ(limAccrueQuant, 1u);
	EXPECT_EQ(limReadConfig(0), 0);
	EXPECT_EQ(limAccrueQuant, 60u);
	// This file has no accrue line, and the 60 from the read before stays in force.
	sim.write("etc/limconf", "attr a 1\n");
	EXPECT_EQ(limReadConfig(0), 0);
	EXPECT_EQ(limAccrueQuant, 60u) << "kept without an accrue line";
	unlink((sim.root + "/etc/limconf").c_str());
	EXPECT_EQ(limReadConfig(0), -1);
	// The failed read also drops the entry that the previous file had given.
	EXPECT_EQ(read_entries(), "");
	// The string area must still be there after a failed read, since names are looked up as
	// offsets into it.
	ASSERT_NE(_Lstring, nullptr);
}

} // namespace
