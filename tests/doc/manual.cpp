/*
 * The reader of manual pages' source for the doc tests: sections, the
 * font macros and escapes the pages use, synopsis forms, options and
 * examples.
 */
#include "manual.h"

#include <cctype>
#include <cstring>
#include <regex>

#include "sim.h"

namespace manual {

namespace {

/* The escapes of the pages, first match wins, as they read. */
const struct {
	// Matched as a literal prefix at the current position, not as a pattern.
	const char *escape;
	const char *text;
} escapes[] = {
	{ "\\-",   "-" },
	{ "\\e",   "\\" },
	{ "\\(aq", "'" },
	{ "\\fB",  "" },
	{ "\\fI",  "" },
	{ "\\fP",  "" },
	{ "\\fR",  "" },
};

} // namespace

std::string
section(const std::string &page, const std::string &heading)
{
	// The newlines around the heading make it match a whole line, so "EXAMPLES" cannot match a
	// longer heading that starts with it. The result begins with that newline and includes the .SH
	// line. For the last section, to is npos and substr stops at the end of the page.
	size_t from = page.find("\n.SH " + heading + "\n");
	size_t to = page.find("\n.SH ", from + 1);

	return from == std::string::npos ? "" : page.substr(from, to - from);
}

bool
named(const std::string &text, const std::string &name)
{
	auto word = [](char c) {
		return isalnum(static_cast<unsigned char>(c)) || c == '_';
	};

	// A hit inside a longer word is passed over and the search resumes one character on: "delta"
	// in "xdelta delta" is refused at 1 and found at 7. A dash or bracket ends a word, so "-V" is
	// found in "[-V level]".
	for (size_t at = text.find(name); at != std::string::npos;
	     at = text.find(name, at + 1))
		if ((at == 0 || !word(text[at - 1])) &&
		    (at + name.size() == text.size() ||
			!word(text[at + name.size()])))
			return true;
	return false;
}

std::string
unescaped(const std::string &text)
{
	std::string out;

	// One pass, so what an escape yields is not read again: \e followed by fB gives a literal \fB.
	// A backslash that starts no listed escape is copied as it is.
	for (size_t at = 0; at < text.size();) {
		bool read = false;
		for (const auto &e : escapes)
			if (text.compare(at, strlen(e.escape), e.escape) == 0) {
				out += e.text;
				at += strlen(e.escape);
				read = true;
				break;
			}
		if (!read)
			out += text[at++];
	}
	return out;
}

std::string
rendered(const std::string &line)
{
	static const std::regex macro(R"(\.(B|I|BR|RB|IR|RI|BI|IB)( (.*))?)");
	std::smatch m;

	if (!std::regex_match(line, m, macro))
		return unescaped(line);
	const char *join = m[1].length() == 1 ? " " : "";
	// The blank added at the end closes the last argument, since arguments are only added to out
	// at an unquoted blank.
	std::string out, arg, rest = m[3].str() + " ";
	bool quoted = false, any = false;
	for (char c : rest) {
		if (c == '"') {
			quoted = !quoted;
			// Set by a quote as well, so that "" counts as an argument, while a run of blanks adds
			// none.
			any = true;
		} else if (c == ' ' && !quoted) {
			if (any)
				out += (out.empty() ? "" : join) + arg;
			arg.clear();
			any = false;
		} else {
			arg += c;
			any = true;
		}
	}
	return unescaped(out);
}

std::vector<std::string>
synopsis_forms(const std::string &page)
{
	std::vector<std::string> forms(1);

	for (const std::string &line : tulmtest::lines(section(page,
	    "SYNOPSIS"))) {
		if (line == ".br")
			forms.emplace_back();
		else if (!line.empty() && line.rfind(".SH", 0) != 0)
			forms.back() += (forms.back().empty() ? "" : " ") +
			    rendered(line);
	}
	return forms;
}

std::vector<std::string>
tagged_options(const std::string &page)
{
	// Takes the option alone, without its argument: ".BI \-V level" gives "-V".
	static const std::regex option(R"(\.BI? (\\-[^ ]*).*)");
	std::vector<std::string> options;
	bool tag = false;

	for (const std::string &line : tulmtest::lines(section(page,
	    "OPTIONS"))) {
		std::smatch m;
		if (tag && std::regex_match(line, m, option))
			options.push_back(unescaped(m[1].str()));
		// Set after the test, so tag tells whether the line before was .TP; a bold option
		// elsewhere in the text is not taken.
		tag = line == ".TP";
	}
	return options;
}

std::vector<std::string>
examples(const std::string &page)
{
	std::vector<std::string> blocks;
	bool inside = false;

	for (const std::string &line : tulmtest::lines(section(page,
	    "EXAMPLES"))) {
		if (line == ".EX" || line == ".EE") {
			inside = line == ".EX";
			if (inside)
				blocks.emplace_back();
		} else if (inside)
			blocks.back() += unescaped(line) + "\n";
	}
	return blocks;
}

} // namespace manual
