// "template <...>": the names of the parameter list are symbols, and a
// "class" or "typename" in it opens no class head.
#include "parser/cpp/state.h"

// The scan stops at ";", "{" and "}" (handed back): an unbalanced "<", as
// in "template <bool B = (1 < 2)>", cannot run to the end of the file.
void cpp_template()
{
    cpp_parse &p = CPP;
    long depth = 0;
    int c;
    while ((c = token_next("<>;{}", cpp_reserved_word)) != TOKEN_EOF) {
        if (c == '<') {
            depth++;
        } else if (c == '>') {
            if (--depth == 0)
                return;
        } else if (c == ';' || c == '{' || c == '}') {
            token_pushback();
            return;
        } else if (c == TOKEN_SYMBOL && p.target == TARGET_SYM) {
            cfamily_emit_at(depth, token_text, token_lineno, token_line);
        }
    }
    WARN_AT("templete <...> isn't closed. [+%ld %s].");
}
