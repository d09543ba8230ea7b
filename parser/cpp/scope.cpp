// The scopes a name can be defined in: after "class" and "struct", the
// class head, whose "{" opens a class body, and the structure tag;
// "namespace N {" and "using namespace N", where a namespace block's braces
// do not count as a level, so what it holds is at file level.
#include <cstring>

#include "parser/cpp/state.h"

using namespace cpp_kw;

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
        cfamily_emit_token(p, TARGET_DEF);
    // Up to its "{" (or a ";"), the names of a class head are base classes.
    if (token_peekc(0) != ';')
        p.in_class_head = true;
}

void cpp_struct_tag()
{
    int c = token_next(CPP_MAIN_SET, cpp_reserved_word);
    if (c == '{' || c == TOKEN_NEWLINE)
        token_pushback();
    else if (c == TOKEN_SYMBOL && wants(CPP.target, TARGET_SYM))
        cfamily_emit_token(CPP, TARGET_SYM);
}

void cpp_namespace()
{
    cpp_parse &p = CPP;
    int c;
    if (token_peekc(0) != '{') {
        c = token_next(CPP_MAIN_SET, cpp_reserved_word);
        // A macro line that ends in "namespace" ends there.
        if (c == TOKEN_NEWLINE) {
            token_pushback();
            return;
        }
        if (c == TOKEN_SYMBOL && p.target == TARGET_DEF)
            cfamily_emit_token(p, TARGET_DEF);
    }
    // The block may begin on a later line, but not after the end of a
    // macro's line, which is handed back.
    do
        c = token_next(CPP_MAIN_SET, cpp_reserved_word);
    while (c == TOKEN_NEWLINE && !p.in_macro);
    if (c == '{')
        p.namespace_depth++;
    else if (c == TOKEN_NEWLINE)
        token_pushback();
    if (c != '{')
        warning("missing namespace block. [+%ld %s](0x%x).", token_lineno, token_path, static_cast<unsigned>(c));
}

void cpp_using()
{
    cpp_parse &p = CPP;
    int c = token_next(CPP_MAIN_SET, cpp_reserved_word);
    if (c != KW_NAMESPACE) {
        token_pushback();
        return;
    }
    c = token_next(CPP_MAIN_SET, cpp_reserved_word);
    if (c == TOKEN_SYMBOL) {
        if (wants(p.target, TARGET_REF))
            cfamily_emit_token(p, TARGET_REF);
    } else {
        WARN_AT("missing namespace name. [+%ld %s].");
        token_pushback();
    }
}
