/*
 * tulmd status: the lnode table of the last run, as the state in the kernel
 * directory keeps it, one line a user, or the same as JSON.
 */
#ifndef TULM_DAEMON_STATUS_H
#define TULM_DAEMON_STATUS_H

/*
 * Prints the table (json false) or its JSON to standard output.  Returns
 * the exit status: 0, or 1 after a message when the scheduler has made no
 * run on this root.
 */
int show_status(bool json);

#endif
