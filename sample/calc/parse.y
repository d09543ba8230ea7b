%{
/* The calculator's grammar. */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include "calc.h"

static void yyerror(const char *msg);
%}

%union {
	value_t number;
	char *name;
}

%token <number> NUMBER
%token <name> NAME
%type <number> expr
%left '+' '-'
%left '*' '/'

%%

input	: /* empty */
	| input line
	;

line	: '\n'
	| expr '\n'		{ printf("%g\n", $1); }
	| NAME '=' expr '\n'	{ calc_assign($1, $3); free($1); }
	;

expr	: NUMBER
	| NAME			{ $$ = calc_lookup($1); free($1); }
	| expr '+' expr		{ $$ = $1 + $3; }
	| expr '-' expr		{ $$ = $1 - $3; }
	| expr '*' expr		{ $$ = $1 * $3; }
	| expr '/' expr		{ $$ = $3 == 0 ? (CALC_ERROR("division by zero"), 0) : $1 / $3; }
	| '(' expr ')'		{ $$ = $2; }
	;

%%

static void
yyerror(const char *msg)
{
	calc_error("parse.y", 0, msg);
}

int
yylex(void)
{
	int c;

	while ((c = getchar()) == ' ' || c == '\t')
		;
	if (c == EOF)
		return 0;
	if (isdigit(c)) {
		ungetc(c, stdin);
		if (scanf("%lf", &yylval.number) != 1)
			return 0;
		return NUMBER;
	}
	return c;
}
