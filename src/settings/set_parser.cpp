/*
 * The parser of the `set` argument: identifier[=value] items joined by
 * colons, applied from left to right, and the setter of modes.
 */
#include "handlers.h"

#include <cstring>

#include "idents.h"
#include "liblim.h"
#include "tulmadm.h"

/* The first row of table whose translated text matches ident, or null. */
template <typename Ident>
static Ident *
find_ident(Ident *table, const char *ident)
{
	for (Ident *i = table; i->name != nullptr; i++)
		if (ident_matches(i->text, ident))
			return i;
	return nullptr;
}

/*
 * Ends the value at the first colon at or after from; returns where the next
 * item begins.
 */
static char *
cut_value(char *from)
{
	char *colon = strchr(from, ':');

	if (colon == nullptr)
		return from + strlen(from);
	*colon = '\0';
	return colon + 1;
}

/* Ends text before the blanks it ends with. */
static void
trim_end(char *text)
{
	size_t n = strlen(text);

	while (n > 0 && strchr(BLANKS, text[n - 1]) != nullptr)
		text[--n] = '\0';
}

/*
 * Applies the items of arg from left to right.  With trim, the blanks
 * before and after each item are not part of it: those at the start of
 * the identifier, and those at the end of the value, or of the identifier
 * of an item without one.
 */
static void
apply_items(char *arg, bool trim)
{
	char *item = arg;

	for (;;) {
		if (trim)
			item += strspn(item, BLANKS);
		if (*item == '\0')
			return;
		char *ident = item, *cut = item + strcspn(item, "=:");
		char *value = cut;
		bool has_value = *cut == '=';

		if (*cut == '\0')
			item = cut;
		else {
			*cut = '\0';
			value = has_value ? cut + 1 : cut;
			item = cut + 1;
		}
		if (trim && !has_value)
			trim_end(ident);
		if (FlagIdent *f = find_ident(fidents, ident)) {
			if (f->attr & IDENT_UNKNOWN)
				QuonError(1, _("Flag '%s' unknown"), ident);
			if (f->attr & IDENT_UNIMPL)
				QuonError(1, _("Flag '%s' unimplemented on "
				    "this system"), ident);
			if (has_value)
				item = cut_value(value);
			if (trim)
				trim_end(value);
			Sflag(f, value);
			continue;
		}
		ParamIdent *p = find_ident(pidents, ident);
		if (p == nullptr) {
			QuonError(1, _("Identifier '%s' unknown"), ident);
			return;
		}
		if (p->attr & IDENT_UNKNOWN)
			QuonError(1, _("Parameter '%s' unknown"), ident);
		if (p->attr & IDENT_UNIMPL)
			QuonError(1, _("Parameter '%s' unimplemented on "
			    "this system"), ident);
		if (has_value) {
			char *colon = strchr(value, ':');
			item = cut_value((p->attr & IDENT_PAIR) &&
				colon != nullptr ? colon + 1 : value);
			if (trim)
				trim_end(value);
		}
		p->handler(p->target, p->fallback, value, p->text);
	}
}

void
process_p_arg(char *arg)
{
	if (arg != nullptr)
		apply_items(arg, false);
}

void
process_item_line(char *line)
{
	apply_items(line, true);
}

void
Sflag(const FlagIdent *f, const char *value)
{
	bool on = false;

	if (*value == '\0')
		on = (default_Ls.flags & f->mask) != 0;
	else if (ident_matches(value, _("y")))
		on = true;
	else if (ident_matches(value, _("n")))
		on = false;
	else
		QuonError(1, _("%s is a flag: Its value should be  \"y\" "
		    "or \"n\"\n"), f->text);
	if (f->setter != nullptr) {
		f->setter(on);
		return;
	}
	if (!on) {
		Ls.flags &= ~f->mask;
		return;
	}
	if (f->attr & IDENT_CONFIG)
		load_limconf_once();
	Ls.flags |= f->mask;
}
