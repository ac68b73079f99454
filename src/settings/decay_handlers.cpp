/*
 * Handlers that turn half-lives into decay factors: the usage decay per
 * scheduler run and per clock tick, and the nice-biased priority decay,
 * with the arithmetic they share with the writer of saved items.
 */
#include "handlers.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <cwctype>

#include "decay.h"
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
	/* the digits iswdigit takes, 0 to 9 in every locale, without a call */
	for (const wchar_t *p = w; *p != L'\0'; p++)
		if ((*p < L'0' || *p > L'9') && *p != point)
			return 0;
	*hours = wcstod(w, &end);
	return end != w && *end == L'\0' ? 1 : -1;
}

double
hours_to_seconds(double hours)
{
	return hours * 3600.0;
}

/*
 * The usage half-life of value in seconds: hours when it holds only digits
 * and the decimal point, else an interval.  -1 for anything else, and for
 * hours that are not finite in seconds.
 */
static double
usage_half_life(const char *value)
{
	wchar_t *w = new_wcs(value);
	double hours = 0.0;
	int form = w != nullptr ? read_hours(w, &hours) : -1, seconds;

	free(w);
	if (form > 0 && std::isfinite(hours_to_seconds(hours)))
		return hours_to_seconds(hours);
	if (form == 0 && scanvals::scaninterval(value, &seconds) == 0)
		return seconds;
	return -1.0;
}

double
run_factor(double h, uint16_t delta)
{
	return pow(0.5, delta / h);
}

double
tick_factor(double h, int16_t hz)
{
	return pow(0.5, 1.0 / (hz * h));
}

int
usage_factors(double h, uint16_t delta, int16_t hz, double *run,
    double *tick)
{
	double r = run_factor(h, delta), t = tick_factor(h, hz);

	/* a delta of 0 with a half-life of 0 gives 0/0 */
	if (!std::isfinite(r) || !std::isfinite(t))
		return -1;
	*run = r;
	*tick = t;
	return 0;
}

int
usage_decay_of(const char *value, uint16_t delta, int16_t hz, double *run,
    double *tick)
{
	double h = usage_half_life(value);

	if (h < 0.0)
		return -1;
	return usage_factors(h, delta, hz, run, tick);
}

void
CUsageDecay(void *, const void *, const char *value, const char *name)
{
	double run, tick;

	if (*value == '\0') {
		Ls.usage_decay = default_Ls.usage_decay;
		Ls.usage_decay_tick = default_Ls.usage_decay_tick;
		return;
	}
	if (usage_decay_of(value, Ls.delta, Ls.hz, &run, &tick) != 0)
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

double
pri_factor(double half_life)
{
	return pow(0.5, 1.0 / half_life);
}

PriResult
pri_factors(double n, double m, PriDecay *out)
{
	double bias;

	out->n = n;
	out->m = m;
	out->p = pri_factor(m);
	out->d = pri_factor(n);
	if (!(n < m))
		return PRI_NOT_LONGER;
	if (!(out->p < out->d * BIAS_BOUND))
		return PRI_TOO_LONG;
	/*
	 * Factors that double precision cannot tell apart, or a bias past
	 * its field, would make the conversion undefined.
	 */
	if (!(out->p > out->d))
		return PRI_NOT_LONGER;
	bias = (39.0 * out->d - 20.0 * out->p) / (out->p - out->d);
	if (!(bias >= 0.0 && bias < TWO_TO_64))
		return PRI_NOT_LONGER;
	out->bias = static_cast<uint64_t>(bias);
	return PRI_OK;
}

/* The checks of the text come first, in the order the user hears of them. */
PriResult
pri_decay_of(const char *value, PriDecay *out)
{
	wchar_t *w = new_wcs(value), *end = w;
	double n = 0.0, m;
	bool trailing;

	if (w == nullptr)
		return PRI_NOT_PAIR;
	if (iswdigit(static_cast<wint_t>(*w)))
		n = wcstod(w, &end);
	if (end == w || *end != L':') {
		free(w);
		return PRI_NOT_PAIR;
	}
	if (!(n > 0.0)) {
		free(w);
		return PRI_NORMAL_NOT_POSITIVE;
	}
	m = wcstod(end + 1, &end);
	trailing = *end != L'\0';
	free(w);
	if (trailing)
		return PRI_NOT_PAIR;
	if (!(m > 0.0))
		return PRI_MAX_NOT_POSITIVE;
	return pri_factors(n, m, out);
}

void
CPriDecay(void *, const void *, const char *value, const char *name)
{
	PriDecay pd;

	if (*value == '\0') {
		Ls.pri_decay_max = default_Ls.pri_decay_max;
		Ls.pri_decay_bias = default_Ls.pri_decay_bias;
		return;
	}
	switch (pri_decay_of(value, &pd)) {
	case PRI_OK:
		Ls.pri_decay_max = pd.p;
		Ls.pri_decay_bias = pd.bias;
		return;
	case PRI_NOT_PAIR:
		bad_pair(name);
	case PRI_NORMAL_NOT_POSITIVE:
		QuonError(1, _("The decay half-life for normal-nice "
		    "processes should be a positive number of seconds"));
		break;
	case PRI_MAX_NOT_POSITIVE:
		QuonError(1, _("The decay half-life for max-nice "
		    "processes should be a positive number of seconds"));
		break;
	case PRI_NOT_LONGER:
		not_longer();
	case PRI_TOO_LONG:
		QuonError(1, _("The maximum %s half-life should be less "
		    "than %g for a normal pridecay half-life of %g"), name,
		    log(0.5) / log(pd.d * BIAS_BOUND), pd.n);
		break;
	}
}
