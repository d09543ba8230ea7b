// The evaluator of the C++ front end.
#include "calc.h"

namespace calc {

class Evaluator {
public:
    value_t apply(char op, value_t a, value_t b);
    value_t negate(value_t a) { return -a; }
};

value_t Evaluator::apply(char op, value_t a, value_t b)
{
    switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    case '/':
        // calc_error only prints and returns, so the zero divisor is reported and the quotient
        // reads as 0.
        if (b == 0)
            CALC_ERROR("division by zero");
        return b == 0 ? 0 : a / b;
    }
    // An operator other than + - * / falls out of the switch, is reported and yields 0.
    CALC_ERROR("unknown operator");
    return 0;
}

}  // namespace calc
