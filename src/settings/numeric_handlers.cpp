/*
 * Handlers that store a number typed as a value: doubles, 16-bit and 32-bit
 * unsigned fields, and the click cost with its warning.
 */
#include "handlers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "liblim.h"

/* A decimal integer as the unsigned conversion reads it. */
struct Integer {
	unsigned long long magnitude; /* saturated */
	bool negative;
	bool trailing; /* characters after the number */
};

static Integer
read_integer(const wchar_t *w)
{
	Integer n{};
	const wchar_t *p = w;
	wchar_t *end;

	while (iswspace(static_cast<wint_t>(*p)))
		p++;
	if (*p == L'+' || *p == L'-')
		n.negative = *p++ == L'-';
	if (!iswdigit(static_cast<wint_t>(*p))) {
		/* no number at all: the whole text is left over */
		n.negative = false;
		n.trailing = true;
		return n;
	}
	n.magnitude = wcstoull(p, &end, 10); /* ULLONG_MAX on overflow */
	n.trailing = *end != L'\0';
	return n;
}

/*
 * The value modulo 2^32 as the 32-bit conversion gives it.  A magnitude out
 * of range saturates whatever its sign, as the conversion checks it before
 * negating.
 */
static uint32_t
to_u32(const Integer &n)
{
	auto v = static_cast<uint32_t>(n.magnitude);

	if (n.magnitude > UINT32_MAX)
		return UINT32_MAX;
	return n.negative ? 0u - v : v;
}

/*
 * The wide form of a non-empty value.  An empty one takes the fallback and
 * gives null; without a fallback it is fatal, as is text invalid here.
 */
static wchar_t *
begin_value(void *target, const void *fallback, const char *value,
    const char *name, std::size_t size, bool floating)
{
	wchar_t *w = new_wcs(value);

	if (w == nullptr)
		QuonError(1, _("Malformed number: %s\n"), value);
	if (*w != L'\0')
		return w;
	free(w);
	if (fallback != nullptr) {
		memcpy(target, fallback, size);
		return nullptr;
	}
	if (floating)
		QuonErrorNumbered(1, _("%1$s should be followed by a floating "
		    "point number: %1$s=1234.56\n"), name);
	QuonErrorNumbered(1, _("%1$s should be followed by an integer number: "
	    "%1$s=1234\n"), name);
	return nullptr;
}

void
Mdouble(void *target, const void *fallback, const char *value,
    const char *name)
{
	wchar_t *w = begin_value(target, fallback, value, name, sizeof(double),
	    true), *end;
	double v;
	bool trailing;

	if (w == nullptr)
		return;
	v = wcstod(w, &end);
	trailing = end == w || *end != L'\0';
	free(w);
	if (v < 0.0)
		QuonError(1, _("%s cannot be negative\n"), name);
	if (trailing || !std::isfinite(v))
		QuonError(1, _("Malformed number: %s\n"), value);
	/* -0 is not below 0 and keeps its sign */
	*static_cast<double *>(target) = v;
}

void
Mu16(void *target, const void *fallback, const char *value, const char *name)
{
	wchar_t *w = begin_value(target, fallback, value, name,
	    sizeof(uint16_t), false);
	Integer n;

	if (w == nullptr)
		return;
	n = read_integer(w);
	free(w);
	if (n.negative && n.magnitude != 0)
		QuonError(1, _("%s cannot be negative\n"), name);
	if (n.magnitude > UINT16_MAX)
		QuonError(1, _("%s is too large\n"), name);
	if (n.magnitude > MU16_MAX)
		QuonError(1, _("%s cannot be negative\n"), name);
	if (n.trailing)
		QuonError(1, _("Malformed number: %s\n"), value);
	*static_cast<uint16_t *>(target) = static_cast<uint16_t>(n.magnitude);
}

void
Mu32(void *target, const void *fallback, const char *value, const char *name)
{
	wchar_t *w = begin_value(target, fallback, value, name,
	    sizeof(uint32_t), false);
	Integer n;

	if (w == nullptr)
		return;
	n = read_integer(w);
	free(w);
	*static_cast<uint32_t *>(target) = to_u32(n);
	if (n.trailing)
		QuonError(1, _("Malformed number: %s\n"), value);
}

void
CClick(void *target, const void *fallback, const char *value,
    const char *name)
{
	Mu32(target, fallback, value, name);
	if (*static_cast<uint32_t *>(target) != 0)
		QuonError(0, _("Warning: non-zero click cost can have bad "
		    "effects."));
}
