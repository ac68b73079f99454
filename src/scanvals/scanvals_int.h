/*
 * What the files of the scanning module share among themselves: its message
 * domain and the helpers its usage texts and translated copies rely on.
 */
#ifndef TULM_SCANVALS_INT_H
#define TULM_SCANVALS_INT_H

/* Marks a table text for extraction; it is translated where it is used. */
#define N_(s) s

namespace scanvals {

/* "TULM_scanvals", bound to the installation's catalogues on first use. */
const char *sv_domain(void);

/* A copy of text that lives for the run; no memory is fatal. */
char *sv_strdup(const char *text);

/* The translated abbreviation of a time unit by its untranslated name. */
const char *unit_abbrev(const char *name);

} // namespace scanvals

#endif
