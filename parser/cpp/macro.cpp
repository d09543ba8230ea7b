// "#define" and "#undef": the macro name and its parameters; the body is
// read by the main loop up to the end of the line, where the block level is
// restored if the body changed it.
#include "parser/cpp/state.h"

void cpp_macro()
{
    cpp_parse &p = CPP;
    p.in_macro = 1;
    p.macro_start_level = p.level;
    int c = token_next(CPP_MAIN_SET, cpp_reserved_word);
    if (c != TOKEN_SYMBOL) {
        token_pushback();
        return;
    }
    if (token_peekc(1) == '(') {
        if (p.target == TARGET_DEF)
            cfamily_emit_token(p);
        while ((c = token_next("()", cpp_reserved_word)) != TOKEN_EOF) {
            if (c == ')')
                break;
            if (c == TOKEN_NEWLINE) {
                token_pushback();
                break;
            }
            if (c == TOKEN_SYMBOL && p.target == TARGET_SYM)
                cfamily_emit_token(p);
        }
    } else if (opt_define) {
        if (p.target == TARGET_DEF)
            cfamily_emit_token(p);
    } else if (p.target == TARGET_SYM) {
        cfamily_emit_token(p);
    }
}

void cpp_end_of_line()
{
    cpp_parse &p = CPP;
    if (p.in_macro && p.level != p.macro_start_level) {
        WARN_AT("different level before and after #define macro. reseted. [+%ld %s].");
        p.level = p.macro_start_level;
    }
    p.in_macro = 0;
}
