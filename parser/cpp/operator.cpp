// "operator": never a definition; the reader stops at the body's "{" (handed
// back to the main loop) or at the ";" of a declaration.
#include "parser/cpp/state.h"

void cpp_operator()
{
    cpp_parse &p = CPP;
    int c;
    while ((c = token_next(";{}", cpp_reserved_word)) != TOKEN_EOF) {
        if (c == ';')
            return;
        // A "}" is handed back too, so that a stray operator cannot take a
        // block's end with it.
        if (c == '{' || c == '}') {
            token_pushback();
            return;
        }
        if (c == TOKEN_SYMBOL && p.target == TARGET_SYM)
            cfamily_emit_token(p);
    }
    WARN_AT("'{' doesn't exist after 'operator'. [+%ld %s].");
}
