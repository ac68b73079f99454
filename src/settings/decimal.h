/*
 * Decimal texts of doubles as the C library writes and reads them in the
 * C locale, for the writer of saved items: the shortest text that reads
 * back, and a number rounded to so many significant digits.
 */
#ifndef TULM_SETTINGS_DECIMAL_H
#define TULM_SETTINGS_DECIMAL_H

#include <cstddef>

/* Whether a and b have the same bits, which alone tell -0 from 0. */
bool same_bits(double a, double b);

/*
 * The shortest text of v that reads back to the same bits, in the syntax
 * of the C locale, into buf; in fixed notation only when fixed is true.
 * Not finite, it is "nan", "inf" or "-inf".  False when it has no room.
 */
bool shortest_number(char *buf, std::size_t size, double v, bool fixed);
/*
 * The same through the C library, every count of digits in turn: slow,
 * and what shortest_number does for the zeros and for what is no number.
 */
bool library_shortest(char *buf, std::size_t size, double v, bool fixed);

/*
 * v rounded to prec + 1 significant digits, prec from 0 to 16: what strtod
 * reads from the text snprintf writes for "%.*e" with prec and v.
 */
double rounded_to(double v, int prec);

#endif
