/* The value stack of the evaluator. */
#include "calc.h"

static value_t stack[CALC_STACK_MAX];
static int depth;

void
stack_push(value_t v)
{
	/* With all 64 slots full, the push is reported and the value dropped. */
	if (depth == CALC_STACK_MAX)
		CALC_ERROR("stack overflow");
	else
		stack[depth++] = v;
}

value_t
stack_pop(void)
{
	/* An empty stack reports and yields 0, leaving depth at 0. */
	if (depth == 0) {
		CALC_ERROR("stack underflow");
		return 0;
	}
	return stack[--depth];
}
