/*
 * The items show -s writes, read back by set -F on a freshly booted
 * kernel, give every settable field byte for byte: over many random set
 * runs in this process, with the handlers and the writer called directly
 * and the kernel only checked, and over fewer through the commands.
 */
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "admin.h"
#include "idents.h"
#include "lim_sim.h"
#include "liblim.h"
#include "sim.h"
#include "tulmadm.h"

using tulmtest::Result;
using tulmtest::rounds;
using tulmtest::RunOptions;
using tulmtest::SimRoot;
using tulmtest::test_seed;

namespace {

/* The settable fields: the implemented modes' bits, then the parameters. */
constexpr uint32_t MODE_BITS = LIM_FLAG_SHARE | LIM_FLAG_LIMITS |
    LIM_FLAG_ADJGROUPS | LIM_FLAG_LIMSHARE | LIM_FLAG_FILEOPEN;
const struct {
	const char *name;
	size_t offset, size;
} fields[] = {
#define FIELD(f) { #f, offsetof(KernelLimits, f), sizeof(KernelLimits::f) }
	FIELD(delta),
	FIELD(maxpri),
	FIELD(maxuserpri),
	FIELD(maxusage),
	FIELD(usage_decay),
	FIELD(usage_decay_tick),
	FIELD(pri_decay_bias),
	FIELD(pri_decay_max),
	FIELD(maxushare),
	FIELD(asyncnice),
	FIELD(lost_uid),
	FIELD(idle_uid),
#undef FIELD
};

/* The settable fields in which a and b differ. */
std::string
differences(const KernelLimits &a, const KernelLimits &b)
{
	auto *pa = reinterpret_cast<const unsigned char *>(&a);
	auto *pb = reinterpret_cast<const unsigned char *>(&b);
	std::string diff;

	if ((a.flags & MODE_BITS) != (b.flags & MODE_BITS))
		diff += " flags";
	for (const auto &f : fields)
		if (memcmp(pa + f.offset, pb + f.offset, f.size) != 0)
			diff += std::string(" ") + f.name;
	return diff;
}

/* The same for two structures as the kernel stores them. */
std::string
differences(const std::string &a, const std::string &b)
{
	KernelLimits ka, kb;

	if (a.size() != KERNEL_LIMITS_SIZE || b.size() != KERNEL_LIMITS_SIZE)
		return " a structure of the wrong size";
	limFromKernel(reinterpret_cast<const unsigned char *>(a.data()), &ka);
	limFromKernel(reinterpret_cast<const unsigned char *>(b.data()), &kb);
	return differences(ka, kb);
}

/*
 * Random set items: modes, numbers of every kind of double, half-lives in
 * hours and as intervals, pairs of priority half-lives, owners by name and
 * by uid, and the items without a value; many are refused, as a user's
 * would be.
 */
struct Items {
	std::mt19937_64 rng;
	std::vector<std::string> users;

	explicit Items(uint64_t seed, std::vector<std::string> names)
	    : rng(seed), users(std::move(names))
	{
	}

	uint64_t below(uint64_t n) { return rng() % n; }

	/* 10 to a power from lo to hi, times a random fraction */
	double magnitude(int lo, int hi)
	{
		std::uniform_real_distribution<double> e(lo, hi);
		return std::pow(10.0, e(rng));
	}

	/* v with prec significant digits, or prec places when fixed */
	static std::string number(double v, int prec, bool fixed = false)
	{
		char buf[512];
		if (fixed)
			snprintf(buf, sizeof buf, "%.*f", prec, v);
		else
			snprintf(buf, sizeof buf, "%.*g", prec, v);
		return buf;
	}

	std::string real()
	{
		uint64_t bits;
		double v;
		switch (below(8)) {
		case 0:
			return "";
		case 1:
			return below(2) ? "0" : "-0";
		case 2:
			do {
				bits = rng() & ~(1ull << 63);
				memcpy(&v, &bits, sizeof v);
			} while (!std::isfinite(v));
			return number(v, 17);
		case 3:
			return below(2) ? "4.9e-324" : "0x1p-1074";
		case 4:
			return "1.7976931348623157e308";
		default:
			return number(magnitude(-6, 15),
			    static_cast<int>(1 + below(17)));
		}
	}

	std::string usage_half_life()
	{
		switch (below(8)) {
		case 0:
			return "";
		case 1:
			return "0";
		case 2:
			return std::to_string(below(2147483648ull)) + "s";
		case 3:
			return std::to_string(below(100)) + "h" +
			    std::to_string(below(60)) + "m";
		case 4:
			return std::to_string(below(3000)) + "w" +
			    std::to_string(below(7)) + "d";
		default:
			return number(magnitude(-8, 10),
			    static_cast<int>(below(18)), true);
		}
	}

	std::string pri_half_lives()
	{
		double n = magnitude(-2, 8), m = n * (1 + magnitude(-10, 4));
		if (below(8) == 0)
			return "";
		return number(n, static_cast<int>(1 + below(17))) + ":" +
		    number(m, static_cast<int>(1 + below(17)));
	}

	std::string owner(bool lost)
	{
		switch (below(4)) {
		case 0:
			return users[below(users.size())];
		case 1:
			return lost ? "0" : "root";
		case 2:
			return std::to_string(below(70000));
		default:
			return std::to_string(4294967295ull - below(3));
		}
	}

	std::string item()
	{
		static const char *const modes[] = { "share", "limits",
			"adjgroups", "limshare", "fileopen" };
		static const char *const reals[] = { "maxpri", "maxuserpri",
			"maxusage", "maxushare", "asyncnice" };
		static const char *const yn[] = { "=y", "=n", "" };
		switch (below(9)) {
		case 0:
			return modes[below(5)] + std::string(yn[below(3)]);
		case 1:
			return "delta=" +
			    std::to_string(below(4) ? below(32768) : below(10));
		case 2:
		case 3:
			return reals[below(5)] + std::string("=") + real();
		case 4:
		case 5:
			return "usagedecay=" + usage_half_life();
		case 6:
			return "pridecay=" + pri_half_lives();
		case 7:
			return "lost=" + owner(true);
		default:
			return "idle=" + owner(false);
		}
	}

	std::string items()
	{
		std::string arg;
		for (uint64_t i = 0, n = 1 + below(10); i < n; i++)
			arg += (i ? ":" : "") + item();
		return arg;
	}
};

struct Refused {};

[[noreturn]] void
unwind(void)
{
	throw Refused{};
}

/*
 * A run's start on a kernel of that hz: the structure as booted, and no
 * lnode owner to hand over yet; what else the handlers keep changes
 * nothing that is compared here.
 */
void
reset(const KernelLimits &booted, int16_t hz)
{
	Ls = booted;
	Ls.hz = hz;
	lostuid_changed = 0;
	idleuid_changed = 0;
}

/*
 * Applies the items of arg as set -n would, whole: false when a handler
 * or a check of the kernel refuses them.  What they print is dropped.
 */
bool
apply(std::string arg)
{
	testing::internal::CaptureStderr();
	try {
		process_p_arg(arg.data());
		commit_changes();
	} catch (const Refused &) {
		testing::internal::GetCapturedStderr();
		return false;
	}
	testing::internal::GetCapturedStderr();
	return true;
}

TEST(RoundTrip, ManyStatesInProcess)
{
	SimRoot sim;
	setenv("TULM_SIMROOT", sim.root.c_str(), 1);
	ASSERT_EQ(std::string(limSimRoot()), sim.root)
	    << "run one test per process";
	const uint64_t seed = test_seed();
	const std::string saved = sim.root + "/saved";
	const int16_t hzs[] = { 100, 100, 60, 1000, 1, 32767, -100, 0 };
	Items gen(seed, { "root", "0", "1", "00" });
	KernelLimits booted;
	int accepted = 0, searched = 0, pri = 0;

	SCOPED_TRACE("seed " + std::to_string(seed) +
	    " (TULM_TEST_SEED repeats it)");
	QuonFatalHook = unwind;
	Myname = "tulmadm";
	QuonSetMyname(Myname);
	translate_flag_idents(fidents);
	translate_parameter_idents(pidents);
	ASSERT_NE(isQuon(), 0u);
	initialize_default_Ls(&default_Ls);
	booted = Ls;
	nflag = 1;
	for (int round = 0, n = rounds(3000, 150); round < n; round++) {
		int16_t hz = hzs[gen.below(std::size(hzs))];
		std::string arg = gen.items();
		reset(booted, hz);
		if (!apply(arg))
			continue;
		accepted++;
		const KernelLimits state = Ls;
		searched += memcmp(&state.usage_decay, &default_Ls.usage_decay,
		    sizeof(double)) != 0;
		pri += state.pri_decay_bias != default_Ls.pri_decay_bias;

		testing::internal::CaptureStdout();
		show_items();
		std::string items = testing::internal::GetCapturedStdout();
		FILE *f = fopen(saved.c_str(), "w");
		ASSERT_NE(f, nullptr);
		fputs(items.c_str(), f);
		fclose(f);

		reset(booted, hz);
		try {
			process_items_file(saved.c_str());
			commit_changes();
		} catch (const Refused &) {
			QuonSetMyname(Myname);
			ADD_FAILURE() << "refused: " << items;
		}
		ASSERT_EQ(differences(state, Ls), "")
		    << "round " << round << ", hz " << hz << ", set " << arg
		    << "\nsaved:\n" << items;
		ASSERT_EQ(items.find("cannot be restored"), std::string::npos)
		    << "set " << arg << "\nsaved:\n" << items;
	}
	/* the generator reaches the states that need a search */
	EXPECT_GT(accepted, rounds(3000, 150) / 10);
	EXPECT_GT(searched, accepted / 4);
	EXPECT_GT(pri, accepted / 8);
}

TEST(RoundTrip, ThroughTheCommands)
{
	const uint64_t seed = test_seed();
	Items gen(seed, { "bob", "alice", "1234", "tulmlost", "tulmidle",
	    "nobody", "root", "2000", "901", "" });

	SCOPED_TRACE("seed " + std::to_string(seed) +
	    " (TULM_TEST_SEED repeats it)");
	for (int done = 0, tries = 0; done < rounds(20, 3) && tries < 400;
	     tries++) {
		SimRoot before;
		/* two runs: the second starts from what the first left */
		std::string first = gen.items(), second = gen.items();
		if (before.tulmadm({ "set", first }).status != 0 ||
		    before.tulmadm({ "set", second }).status != 0)
			continue;
		done++;
		Result saved = before.tulmadm({ "show", "-s" });
		ASSERT_EQ(saved.status, 0) << saved.err;
		EXPECT_EQ(saved.err, "");

		SimRoot after;
		RunOptions in;
		in.input = saved.out;
		Result r = after.tulmadm({ "set", "-F", "-" }, in);
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(r.err, "");
		ASSERT_EQ(differences(before.limits(), after.limits()), "")
		    << "set " << first << "\nset " << second << "\nsaved:\n"
		    << saved.out;
	}
}

} // namespace
