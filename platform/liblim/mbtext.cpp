/*
 * Multibyte and wide text helpers: conversion that refuses invalid text,
 * display widths, justification by columns, and translated label arrays.
 */
#include "liblim.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "lim_internal.h"
#include "liblim_int.h"

/* The justification buffer: grows, is reused, never freed. */
static char *just_buf;
static size_t just_cap;

/* A new wide copy of text, or null when text is not valid in the locale. */
wchar_t *
new_wcs(const char *text)
{
	mbstate_t st{};
	const char *src = text;
	size_t n;
	wchar_t *w;

	if (text == nullptr)
		return nullptr;
	/* ASCII text is itself in every locale's charset, and cheap */
	for (n = 0; static_cast<unsigned char>(text[n]) - 1u < 0x7fu; n++)
		;
	if (text[n] == '\0') {
		w = static_cast<wchar_t *>(QUON_must_malloc((n + 1) * sizeof *w));
		for (size_t i = 0; i <= n; i++)
			w[i] = static_cast<wchar_t>(text[i]);
		return w;
	}
	n = mbsrtowcs(nullptr, &src, 0, &st);
	if (n == static_cast<size_t>(-1))
		return nullptr;
	w = static_cast<wchar_t *>(QUON_must_malloc((n + 1) * sizeof *w));
	src = text;
	st = mbstate_t{};
	mbsrtowcs(w, &src, n + 1, &st);
	return w;
}

/* Writes the multibyte form of wcs with its NUL; 0 unless it fits. */
int
wstostr(char *buf, size_t size, const wchar_t *wcs)
{
	mbstate_t st{};
	const wchar_t *src = wcs;
	size_t n = wcsrtombs(nullptr, &src, 0, &st);

	if (n == static_cast<size_t>(-1) || n >= size || n >= INT_MAX)
		return 0;
	src = wcs;
	st = mbstate_t{};
	wcsrtombs(buf, &src, n + 1, &st);
	return static_cast<int>(n + 1);
}

void
wcs_towlower(wchar_t *wcs)
{
	for (; *wcs != L'\0'; wcs++)
		*wcs = static_cast<wchar_t>(towlower(static_cast<wint_t>(*wcs)));
}

/* Screen columns; a non-printable or invalid character counts as one. */
int
mbs_width(const char *text)
{
	mbstate_t st{};
	size_t left = strlen(text);
	long width = 0;

	while (left > 0) {
		wchar_t wc;
		size_t n;
		int w;

		/* every charset of a locale is ASCII below 0x80, one column */
		if (static_cast<unsigned char>(*text) < 0x80) {
			width++;
			text++;
			left--;
			continue;
		}
		n = mbrtowc(&wc, text, left, &st);
		if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
			st = mbstate_t{};
			n = 1;
			w = 1;
		} else
			w = wcwidth(wc) < 0 ? 1 : wcwidth(wc);
		width += w;
		text += n;
		left -= n;
	}
	return width > INT_MAX ? INT_MAX : static_cast<int>(width);
}

/*
 * text padded with blanks to width columns, after it (mode 0) or before it
 * (mode 1).  The result is valid until the next call.
 */
const char *
mbs_just(const char *text, int width, int mode)
{
	int w = mbs_width(text);
	size_t len = strlen(text), pad;

	if (w >= width)
		return text;
	pad = static_cast<size_t>(width - w);
	if (len + pad + 1 > just_cap) {
		size_t cap = len + pad + 1;
		auto *p = static_cast<char *>(realloc(just_buf, cap));
		if (p == nullptr)
			QuonError(1, "%s", D_(lim_domain(), "out of memory"));
		just_buf = p;
		just_cap = cap;
	}
	if (mode == 1) {
		memset(just_buf, ' ', pad);
		memcpy(just_buf + pad, text, len + 1);
	} else {
		memcpy(just_buf, text, len);
		memset(just_buf + len, ' ', pad);
		just_buf[len + pad] = '\0';
	}
	return just_buf;
}

/* Translates each label in the caller's domain; returns the widest. */
int
trans_and_set_lengths_array(TransLabel *array)
{
	int widest = 0;

	for (TransLabel *t = array; t->msgid != nullptr; t++) {
		int w;

		t->trans = _(t->msgid);
		t->msgid_len = static_cast<uint32_t>(mbs_width(t->msgid));
		/* an untranslated label is the msgid itself */
		w = t->trans == t->msgid ? static_cast<int>(t->msgid_len) :
		    mbs_width(t->trans);
		t->trans_len = static_cast<uint32_t>(w);
		if (w > widest)
			widest = w;
	}
	return widest;
}
