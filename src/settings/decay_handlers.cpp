/*
 * Handlers that turn half-lives into decay factors: the usage decay per
 * scheduler run and per clock tick, and the nice-biased priority decay.
 */
#include "handlers.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <cwctype>

#include "liblim.h"
#include "scanvals.h"
#include "tulmadm.h"

/* 2^64: a bias must stay below it to fit its field. */
constexpr double TWO_TO_64 = 18446744073709551616.0;
/* p below d times this keeps the bias above 1 */
constexpr double BIAS_BOUND = 20.0 * 2.0 / (1.0 + 20.0);

[[noreturn]] static void
bad_interval(const char *value, const char *name)
{
	scanvals::scaninterval_Usage(name);
	QuonError(1, _("bad time interval: %s"), value);
	abort();
}

/*
 * A number of hours when the text holds only digits and the decimal point:
 * 1 with the hours, -1 when the number does not take the whole text (1.2.3),
 * 0 when the text is something else.
 */
static int
read_hours(const wchar_t *w, double *hours)
{
	wchar_t point = L'.';
	wchar_t *wpoint = new_wcs(localeconv()->decimal_point), *end;

	if (wpoint != nullptr && *wpoint != L'\0')
		point = *wpoint;
	free(wpoint);
	for (const wchar_t *p = w; *p != L'\0'; p++)
		if (!iswdigit(static_cast<wint_t>(*p)) && *p != point)
			return 0;
	*hours = wcstod(w, &end);
	return end != w && *end == L'\0' ? 1 : -1;
}

/*
 * The usage half-life of value in seconds: hours when it holds only digits
 * and the decimal point, else an interval.  w is its wide copy, null when
 * value is no valid text, and is freed.  Anything else, and a half-life
 * that is not finite, is fatal after the interval syntax.
 */
static double
usage_half_life(wchar_t *w, const char *value, const char *name)
{
	double hours = 0.0;
	int form = w != nullptr ? read_hours(w, &hours) : -1, seconds;

	free(w);
	if (form > 0 && std::isfinite(hours * 3600.0))
		return hours * 3600.0;
	if (form == 0 && scanvals::scaninterval(value, &seconds) == 0)
		return seconds;
	bad_interval(value, name);
}

void
CUsageDecay(void *, const void *, const char *value, const char *name)
{
	wchar_t *w = new_wcs(value);
	double h, run, tick;

	if (w != nullptr && *w == L'\0') {
		free(w);
		Ls.usage_decay = default_Ls.usage_decay;
		Ls.usage_decay_tick = default_Ls.usage_decay_tick;
		return;
	}
	h = usage_half_life(w, value, name);
	run = pow(0.5, Ls.delta / h);
	tick = pow(0.5, 1.0 / (Ls.hz * h));
	/* a delta of 0 with a half-life of 0 gives 0/0 */
	if (!std::isfinite(run) || !std::isfinite(tick))
		bad_interval(value, name);
	Ls.usage_decay = run;
	Ls.usage_decay_tick = tick;
}

[[noreturn]] static void
bad_pair(const char *name)
{
	QuonError(1, _("%s expects ``seconds%cseconds'' as an argument"),
	    name, ':');
	abort();
}

[[noreturn]] static void
not_longer(void)
{
	QuonError(1, _("The decay half-life for max-nice processes "
	    "should be longer than the one for normal-nice processes"));
	abort();
}

/*
 * The two half-lives N and M of a text N:M, with the checks of each and of
 * the pair, in the order the user hears of them; every refusal is fatal.
 * w is freed.
 */
static void
read_half_lives(wchar_t *w, const char *name, double *n, double *m)
{
	wchar_t *end = w;
	bool trailing;

	if (iswdigit(static_cast<wint_t>(*w)))
		*n = wcstod(w, &end);
	if (end == w || *end != L':') {
		free(w);
		bad_pair(name);
	}
	if (!(*n > 0.0)) {
		free(w);
		QuonError(1, _("The decay half-life for normal-nice "
		    "processes should be a positive number of seconds"));
	}
	*m = wcstod(end + 1, &end);
	trailing = *end != L'\0';
	free(w);
	if (trailing)
		bad_pair(name);
	if (!(*m > 0.0))
		QuonError(1, _("The decay half-life for max-nice "
		    "processes should be a positive number of seconds"));
	if (!(*n < *m))
		not_longer();
}

void
CPriDecay(void *, const void *, const char *value, const char *name)
{
	wchar_t *w = new_wcs(value);
	double n = 0.0, m = 0.0, p, d, bias;

	if (w == nullptr)
		bad_pair(name);
	if (*w == L'\0') {
		free(w);
		Ls.pri_decay_max = default_Ls.pri_decay_max;
		Ls.pri_decay_bias = default_Ls.pri_decay_bias;
		return;
	}
	read_half_lives(w, name, &n, &m);
	p = pow(0.5, 1.0 / m);
	d = pow(0.5, 1.0 / n);
	if (!(p < d * BIAS_BOUND))
		QuonError(1, _("The maximum %s half-life should be less "
		    "than %g for a normal pridecay half-life of %g"), name,
		    log(0.5) / log(d * BIAS_BOUND), n);
	/*
	 * Factors that double precision cannot tell apart, or a bias past
	 * its field, would make the conversion undefined.
	 */
	if (!(p > d))
		not_longer();
	bias = (39.0 * d - 20.0 * p) / (p - d);
	if (!(bias >= 0.0 && bias < TWO_TO_64))
		not_longer();
	Ls.pri_decay_max = p;
	Ls.pri_decay_bias = static_cast<uint64_t>(bias);
}
