/* The calculator's entry point and error reporting. */
#include <stdio.h>
#include <stdlib.h>

#include "calc.h"

int calc_debug;

void calc_error(const char *file, int line, const char *msg)
{
	/* The file:line prefix that CALC_ERROR supplies appears only in debug mode. */
	if (calc_debug)
		fprintf(stderr, "%s:%d: ", file, line);
	fprintf(stderr, "calc: %s\n", msg);
}

int main(int argc, char **argv)
{
	/* Only the first two characters are checked, so "-d" and "-dx" both turn debug on. */
	if (argc > 1 && argv[1][0] == '-' && argv[1][1] == 'd')
		calc_debug = 1;
#if defined(CALC_PROMPT)
	fputs("> ", stdout);
#endif
	/* A yyparse result of 0 means the input parsed. */
	return yyparse() == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
