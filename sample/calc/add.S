/* Fast paths of the evaluator, x86-64: doubles in %xmm0 and %xmm1. */
#define RESULT(reg) movapd reg, %xmm0

	.text
ENTRY(calc_add)
	addsd	%xmm1, %xmm0
	ret
END(calc_add)

ENTRY(calc_double)
	movapd	%xmm0, %xmm1
	call	_calc_add
	RESULT(%xmm0)
	ret
END(calc_double)
