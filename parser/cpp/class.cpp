// After "class" and "struct": the class head, whose "{" opens a class body,
// and the structure tag.
#include <cstring>

#include "parser/cpp/state.h"

// A token that is not a name is handed back: "class {" keeps its brace.
void cpp_class_head()
{
    cpp_parse &p = CPP;
    debug_print(cfamily_trace_level(p.level), "class");
    if (token_next(CPP_MAIN_SET, cpp_reserved_word) != TOKEN_SYMBOL) {
        token_pushback();
        return;
    }
    std::memcpy(p.pending_class_name, token_text, std::strlen(token_text) + 1);
    if (p.target == TARGET_DEF)
        cfamily_emit_token(p);
    // Up to its "{" (or a ";"), the names of a class head are base classes.
    if (token_peekc(0) != ';')
        p.in_class_head = true;
}

void cpp_struct_tag()
{
    int c = token_next(CPP_MAIN_SET, cpp_reserved_word);
    if (c == '{' || c == TOKEN_NEWLINE)
        token_pushback();
    else if (c == TOKEN_SYMBOL && CPP.target == TARGET_SYM)
        cfamily_emit_token(CPP);
}
