/*
 * The driver's own pieces: the usage text, the single-mode query and the
 * write back to the kernel.
 */
#ifndef TULM_ADMIN_H
#define TULM_ADMIN_H

#include <cstdio>

/* The status usage() exits with: 1, unless the sub-command says otherwise. */
extern int usage_status;
/* The usage text with the lists of modes and parameters. */
void print_usage(FILE *out);
/* The usage text on standard error, then exit with usage_status. */
[[noreturn]] void usage(void);
/* Answers --help or --version, the whole command line; returns otherwise. */
void answer_lone_word(const char *word);
[[noreturn]] void answer(bool yes);
[[noreturn]] void answer_installed(void);
[[noreturn]] void process_s_argument(const char *mode_name);
void commit_changes(void);

#endif
