/* The symbol table: a list of named values. */
#include <stdlib.h>
#include <string.h>

#include "calc.h"

static symbol *symbols;

static symbol *
find(const char *name)
{
	symbol *s;

	/* A linear scan from the newest entry. Each name is present at most once, as calc_assign adds
	   only names it does not find. */
	for (s = symbols; s != NULL; s = s->next)
		if (strcmp(s->name, name) == 0)
			return s;
	return NULL;
}

value_t
calc_lookup(const char *name)
{
	symbol *s = find(name);

	/* An undefined name is reported and reads as 0. */
	if (s == NULL) {
		CALC_ERROR("undefined name");
		return 0;
	}
	return s->value;
}

void
calc_assign(const char *name, value_t value)
{
	symbol *s = find(name);

	/* An unknown name gets its own copy of the string and goes to the list's head; a known one
	   only has its value replaced. */
	if (s == NULL) {
		s = malloc(sizeof *s);
		if (s == NULL)
			abort();
		s->name = strdup(name);
		s->next = symbols;
		symbols = s;
	}
	s->value = value;
}
