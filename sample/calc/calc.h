/* A small desk calculator: shared declarations. */
#ifndef CALC_H
#define CALC_H

#include <stddef.h>

#define CALC_STACK_MAX 64
/* Passes the caller's file and line to calc_error, which prints them only when calc_debug is set. */
#define CALC_ERROR(msg) calc_error(__FILE__, __LINE__, (msg))

typedef double value_t;

typedef enum { TOK_NUMBER, TOK_NAME, TOK_OP, TOK_END } token_kind;

/* A node of the singly linked symbol list that symtab.c keeps, newest name at the head. */
typedef struct symbol {
	const char *name;
	value_t value;
	struct symbol *next;
} symbol;

extern int calc_debug;

value_t calc_lookup(const char *name);
void calc_assign(const char *name, value_t value);
void calc_error(const char *file, int line, const char *msg);
int yylex(void);
int yyparse(void);

#endif /* CALC_H */
