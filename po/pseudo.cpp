/*
 * tulm_pseudo: the filter that makes the pseudo-translation.  msgfilter runs
 * it once per message, the message on standard input; it writes each line
 * with its letters accented and its text wrapped in ⟦ ⟧, so that any text
 * that reaches the user without the catalogue stands out.  Placeholders,
 * leading and trailing blanks and lines without letters are kept as they are.
 */
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

/* Accented forms with clean case pairs, so case-blind matching still works. */
const char *const lower[26] = {
	"á", "b", "ç", "ď", "é", "f", "ğ", "ĥ", "í", "ĵ", "ķ", "ĺ", "m",
	"ñ", "ó", "p", "q", "ŕ", "š", "ť", "ú", "v", "ŵ", "x", "ý", "ž",
};
const char *const upper[26] = {
	"Á", "B", "Ç", "Ď", "É", "F", "Ğ", "Ĥ", "Í", "Ĵ", "Ķ", "Ĺ", "M",
	"Ñ", "Ó", "P", "Q", "Ŕ", "Š", "Ť", "Ú", "V", "Ŵ", "X", "Ý", "Ž",
};

/* Length of the printf conversion at s ("%1$-*.12llu", "%%"), or 0. */
size_t
conversion(const char *s)
{
	size_t n = 1;

	if (s[0] != '%')
		return 0;
	if (s[1] == '%')
		return 2;
	n += strspn(s + n, "0123456789$-+ #'*.");
	n += strspn(s + n, "hlLqjzt");
	return isalpha(static_cast<unsigned char>(s[n])) ? n + 1 : 0;
}

/* Accents one line and wraps its text; blanks around it stay outside. */
std::string
pseudo_line(const std::string &line)
{
	size_t start = line.find_first_not_of(" \t");
	size_t end = line.find_last_not_of(" \t");
	std::string core, out;
	bool letters = false;

	if (start == std::string::npos)
		return line;
	for (size_t i = start; i <= end;) {
		const char *s = line.c_str() + i;
		size_t conv = conversion(s);
		unsigned char c = static_cast<unsigned char>(*s);

		if (conv > 0) {
			core.append(s, conv);
			i += conv;
			continue;
		}
		if (islower(c) && c < 0x80)
			core += lower[c - 'a'];
		else if (isupper(c) && c < 0x80)
			core += upper[c - 'A'];
		else
			core += static_cast<char>(c);
		letters |= isalpha(c) != 0;
		i++;
	}
	if (!letters)
		return line;
	out = line.substr(0, start);
	out += "⟦" + core + "⟧";
	out += line.substr(end + 1);
	return out;
}

} // namespace

int
main(void)
{
	std::string text, out;
	char buf[4096];
	size_t n;

	while ((n = fread(buf, 1, sizeof buf, stdin)) > 0)
		text.append(buf, n);
	for (size_t at = 0; at <= text.size();) {
		size_t nl = text.find('\n', at);
		if (nl == std::string::npos)
			nl = text.size();
		out += pseudo_line(text.substr(at, nl - at));
		if (nl < text.size())
			out += '\n';
		at = nl + 1;
	}
	fwrite(out.data(), 1, out.size(), stdout);
	return ferror(stdout) ? 1 : 0;
}
