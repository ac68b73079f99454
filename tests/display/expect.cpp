/*
 * The expected report, section by section, from the formats of the report
 * and the values of the model.  Labels are ASCII here, so their byte counts
 * are their widths.
 */
#include "expect.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace disptest {

namespace {

/* The users of tulmtest::DEFAULT_PASSWD. */
const struct {
	uint32_t uid;
	const char *name;
} users[] = {
	{ 0, "root" }, { 900, "tulmidle" }, { 901, "tulmlost" },
	{ 1000, "bob" }, { 1001, "alice" }, { 2000, "1234" },
	{ 65534, "nobody" },
};

const char *
user(uint32_t uid)
{
	for (const auto &u : users)
		if (u.uid == uid)
			return u.name;
	return nullptr;
}

/* The modes in bit order; setuid only under -R. */
const struct {
	const char *lower, *upper;
	uint32_t mask;
} modes[] = {
	{ "share", "SHARE", 0x01 }, { "limits", "LIMITS", 0x02 },
	{ "adjgroups", "ADJGROUPS", 0x04 }, { "limshare", "LIMSHARE", 0x08 },
	{ "fileopen", "FILEOPEN", 0x10 }, { "setuid", "SETUID", 0x80 },
};

const char *const class_names[CLASSES] = {
	"swtch", "bio", "tio", "tick", "click",
};

std::string
ljust(const std::string &s, size_t width)
{
	return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
}

std::string
rjust(const std::string &s, size_t width)
{
	return std::string(width > s.size() ? width - s.size() : 0, ' ') + s;
}

std::string
flag_line(const Kernel &k, bool revealed)
{
	std::string s = "Scheduling flags = ";

	for (const auto &m : modes) {
		if (m.mask == 0x80 && !revealed)
			continue;
		if (m.mask != 0x01)
			s += ", ";
		s += (k.flags & m.mask) ? std::string("+") + m.upper
					: std::string("-") + m.lower;
	}
	return s;
}

std::string
lnodes(const Kernel &k)
{
	std::string s = "\nIdle lnode = ";

	s += user(k.idle_uid) ? user(k.idle_uid)
			      : fmt("%lu", static_cast<unsigned long>(k.idle_uid));
	if (k.lost_uid == 0)
		return s + "\nLost lnode = NONEXISTENT";
	if (user(k.lost_uid))
		return s + "\nLost lnode = " + user(k.lost_uid);
	return s + fmt("\nLost lnode = %lu",
	    static_cast<unsigned long>(k.lost_uid));
}

std::string
half_life(const Kernel &k)
{
	double h = log(0.5) / log(k.usage_decay) * k.delta / 3600;
	bool seconds = h < 1;

	return fmt("\n\nUsage decay rate half-life = %.1f %s,\n",
	       seconds ? h * 3600 : h, seconds ? "seconds" : "hours") +
	    fmt("\t(%.12f - %d second units, %.12f - %d Hz units),\n",
		k.usage_decay, k.delta, k.usage_decay_tick, k.hz);
}

std::string
parameters(const Kernel &k)
{
	return fmt("\nmax. users                  = %d\n", k.maxusers) +
	    fmt("active users                = %d\n", k.active_users) +
	    fmt("active groups               = %d\n", k.active_groups) +
	    fmt("scheduler run rate          = %d seconds\n", k.delta) +
	    fmt("number of configured lnodes = %d\n", k.lnode_count);
}

std::string
priority_decay(const Kernel &k)
{
	const char *labels[] = { "high priority", "average priority",
		"low priority" };
	const int nice[] = { -20, 0, 19 };
	uint64_t b = k.pri_decay_bias;
	double f[] = {
		k.pri_decay_max * static_cast<double>(b) /
		    static_cast<double>(b + 39),
		k.pri_decay_max * static_cast<double>(b + 20) /
		    static_cast<double>(b + 39),
		k.pri_decay_max,
	};
	std::string s = "\nProcess priority decay rate biased by \"nice\":-\n";

	for (int i = 0; i < 3; i++)
		s += fmt("%s (nice %3d) %.4f (half-life %5.1f seconds)\n",
		    rjust(labels[i], 16).c_str(), nice[i], f[i],
		    log(0.5) / log(f[i]));
	return s + "\n";
}

constexpr size_t FACTOR_WIDTH = 34; /* "High value of current normal usage" */

std::string
fixed(const char *label, double v)
{
	return ljust(label, FACTOR_WIDTH) + fmt(" = %.3f\n", v);
}

std::string
factor(const char *label, double v)
{
	return ljust(label, FACTOR_WIDTH) + fmt(" = %.3e\n", v);
}

std::string
counter(const char *label, uint64_t v)
{
	return ljust(label, FACTOR_WIDTH) +
	    fmt(" = %llu\n", static_cast<unsigned long long>(v));
}

std::string
factors(const Kernel &k, int level)
{
	std::string s = fixed("Minimum group share factor", k.mingshare) +
	    fixed("Maximum user share factor", k.maxushare) +
	    factor("Async-nice share factor", k.asyncnice) + "\n" +
	    factor("Max. value for normal usage", k.maxusage) +
	    factor("Max. value for normal p_sharepri", k.maxuserpri) +
	    factor("Max. value for idle p_sharepri", k.maxpri) + "\n";

	if (k.high_usage != 0 || k.high_sharepri != 0)
		s += factor("High value of current normal usage", k.high_usage) +
		    factor("High value of current p_sharepri", k.high_sharepri) +
		    "\n";
	if (level >= 3)
		s += counter("Cache hits on valid lnodes", k.cache_hits_valid) +
		    counter("Cache hits on invalid lnodes",
			k.cache_hits_invalid) +
		    counter("Cache misses", k.cache_misses) +
		    counter("Number of lnodes replaced", k.lnodes_replaced) +
		    "\n";
	return s;
}

} // namespace

std::string
fmt(const char *format, ...)
{
	char buf[512];
	va_list ap;

	va_start(ap, format);
	vsnprintf(buf, sizeof buf, format, ap);
	va_end(ap);
	return buf;
}

std::vector<std::string>
pokes(const Kernel &k)
{
	const char *cost_fields[] = { "swtch_cost", "bio_cost", "tio_cost",
		"tick_cost", "click_cost" };
	const char *count_fields[] = { "swtch_count", "bio_count", "tio_count",
		"tick_count", "click_count" };
	auto u = [](const char *f, unsigned long long v) {
		return fmt("%s=%llu", f, v);
	};
	auto d = [](const char *f, double v) {
		return fmt("%s=%.17g", f, v);
	};
	std::vector<std::string> p = {
		u("flags", k.flags), u("delta", k.delta),
		u("maxusers", k.maxusers), u("active_users", k.active_users),
		u("active_groups", k.active_groups),
		fmt("lnode_count=%d", k.lnode_count), fmt("hz=%d", k.hz),
		d("usage_decay", k.usage_decay),
		d("usage_decay_tick", k.usage_decay_tick),
		u("pri_decay_bias", k.pri_decay_bias),
		d("pri_decay_max", k.pri_decay_max),
		d("mingshare", k.mingshare), d("maxushare", k.maxushare),
		d("asyncnice", k.asyncnice), d("maxusage", k.maxusage),
		d("maxuserpri", k.maxuserpri), d("maxpri", k.maxpri),
		d("high_usage", k.high_usage),
		d("high_sharepri", k.high_sharepri),
		u("cache_hits_valid", k.cache_hits_valid),
		u("cache_hits_invalid", k.cache_hits_invalid),
		u("cache_misses", k.cache_misses),
		u("lnodes_replaced", k.lnodes_replaced),
		u("default_sys_flags", k.default_sys_flags),
		u("idle_uid", k.idle_uid), u("lost_uid", k.lost_uid),
	};
	for (int i = 0; i < CLASSES; i++) {
		p.push_back(u(cost_fields[i], k.cost[i]));
		p.push_back(u(count_fields[i], k.count[i]));
	}
	return p;
}

std::string
charges(const Kernel &k, int level)
{
	const int sum_order[] = { 1, 2, 3, 0, 4 };
	double total = 0, scale;
	std::string s = "\n       ";

	for (int i : sum_order)
		total += static_cast<double>(k.count[i]) *
		    static_cast<double>(k.cost[i]);
	scale = total != 0 ? 100 / total : 0;
	for (const char *name : class_names)
		s += " " + rjust(name, 13);
	s += "\nCharge:";
	for (int i = 0; i < CLASSES; i++)
		s += fmt(" %12.0f%%", static_cast<double>(k.count[i]) *
			(static_cast<double>(k.cost[i]) * scale));
	s += "\n";
	if (level <= 1)
		return s;
	s += " Costs:";
	for (uint32_t c : k.cost)
		s += fmt(" %13u", c);
	s += "\nCounts:";
	for (uint64_t c : k.count)
		s += fmt(" %13.0f", static_cast<double>(c));
	return s + "\n";
}

std::string
report(const Kernel &k, int level, bool revealed,
    const std::string &default_flags)
{
	std::string s = flag_line(k, revealed) + lnodes(k) + half_life(k);

	if (level >= 2)
		s += parameters(k);
	/* every cost parameter is unimplemented: the table needs -R */
	if (revealed)
		s += charges(k, level);
	if (level <= 1)
		return s;
	return s + priority_decay(k) + factors(k, level) +
	    "Default system flags =  " + default_flags + "\n";
}

std::vector<std::string>
show_args(int level, bool revealed)
{
	std::vector<std::string> a = { "show" };

	if (level == 1)
		a.push_back("-v");
	if (level >= 2)
		a.insert(a.end(), { "-V", std::to_string(level) });
	if (revealed)
		a.push_back("-R");
	return a;
}

} // namespace disptest
