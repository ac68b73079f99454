/*
 * The words of a line split at its blanks, as mountinfo and the
 * scheduler's state write them: the text the daemon reads word by word.
 */
#ifndef TULM_DAEMON_WORDS_H
#define TULM_DAEMON_WORDS_H

#include <string_view>
#include <vector>

/* The words of line, blanks between them (runs of blanks make no word). */
inline std::vector<std::string_view>
daemon_words(std::string_view line)
{
	std::vector<std::string_view> w;

	while (!line.empty()) {
		std::size_t blank = line.find(' ');

		if (blank != 0)
			w.push_back(line.substr(0, blank));
		if (blank == std::string_view::npos)
			break;
		line.remove_prefix(blank + 1);
	}
	return w;
}

#endif
