// A name followed by "(" at file, namespace or class-body level: its
// parameter list and what follows decide whether it is a definition.
#include <cstring>

#include "parser/cpp/state.h"
#include "util/dbop.h"

using namespace cpp_kw;

namespace {

// Read with the scope mode off, so that the ":" of a member-initialiser
// list comes back; "::" then comes as two ":".
const char *const AFTER_LIST_SET = ",;[](){}=:!<>";

// Reads what follows the parameter list; true at the "{" of a body, which
// is pushed back for the main loop.
bool body_follows()
{
    long depth = 0;
    cpp_parse &p = CPP;
    // After the ":" of a constructor's member initialisers, a "," between
    // them does not end the candidate.
    bool initialisers = false;
    token_scope_mode = 0;
    bool body = false;
    int c;
    while ((c = token_next(AFTER_LIST_SET, cpp_reserved_word)) != TOKEN_EOF) {
        if (pp_is_conditional(c)) {
            cfamily_cond_directive(p, c, p.target);
            continue;
        }
        if (c == KW_ATTRIBUTE) {
            cfamily_skip_parens(p, p.target);
        } else if (c == '(' || c == '[') {
            depth++;
        } else if (c == ')' || c == ']') {
            depth--;
        } else if (c == ':') {
            if (token_peekc(1) == ':')
                token_next(AFTER_LIST_SET, nullptr);
            else if (depth == 0)
                initialisers = true;
        } else if (c == '!' || c == '<' || c == '>') {
            cpp_comparison(c, AFTER_LIST_SET);
        } else if (c == ';' || c == ',') {
            if (depth == 0 && !(c == ',' && initialisers))
                break;
        } else if (c == '{') {
            token_pushback();
            body = true;
            break;
        } else if (c == '}') {
            break;
        } else if (c == '=') {
            if (!cpp_comparison(c, AFTER_LIST_SET))
                break;
        } else if (c == TOKEN_SYMBOL) {
            cfamily_param_name(p);
        }
    }
    token_scope_mode = 1;
    return body;
}

}  // namespace

bool cpp_comparison(int c, const char *set)
{
    int next = token_peekc(1);
    if ((c == '<' || c == '>') && next == c) {
        token_next(set, nullptr);
        return false;
    }
    if (next != '=')
        return false;
    token_next(set, nullptr);
    return true;
}

void cpp_function_candidate()
{
    cpp_parse &p = CPP;
    std::memcpy(p.cand_name, token_text, std::strlen(token_text) + 1);
    p.cand_lineno = token_lineno;
    strbuf_reset(p.cand_line);
    strbuf_puts(p.cand_line, token_line ? token_line : "");
    cpp_candidate_decide();
}

void cpp_candidate_decide()
{
    cpp_parse &p = CPP;
    bool body = false;
    if (cfamily_param_list(p, nullptr) != TOKEN_EOF) {
        if (token_peekc(0) == ';')
            token_next(";", nullptr);
        else
            body = body_follows();
    }

    if (body) {
        // A constructor written inside its class body is not reported.
        if (p.target == TARGET_DEF && std::strcmp(p.cand_name, p.classes.top().name) != 0)
            cfamily_emit(p, TARGET_DEF, p.cand_name, p.cand_lineno, strbuf_value(p.cand_line));
    } else if (wants(p.target, TARGET_REF) && is_defined(p.cand_name)) {
        cfamily_emit(p, TARGET_REF, p.cand_name, p.cand_lineno, strbuf_value(p.cand_line));
    }
}

// "template <...>": the names of the parameter list are symbols, and a
// "class" or "typename" in it opens no class head. The scan stops at ";",
// "{" and "}" (handed back): an unbalanced "<", as in
// "template <bool B = (1 < 2)>", cannot run to the end of the file.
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
        } else if (c == TOKEN_SYMBOL) {
            if (wants(p.target, TARGET_SYM))
                cfamily_emit_at(TARGET_SYM, depth, token_text, token_lineno, token_line);
        }
    }
    WARN_AT("templete <...> isn't closed. [+%ld %s].");
}

// "operator": never a definition; the reader stops at the body's "{" (handed
// back to the main loop) or at the ";" of a declaration.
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
        if (c == TOKEN_SYMBOL && wants(p.target, TARGET_SYM))
            cfamily_emit_token(p, TARGET_SYM);
    }
    WARN_AT("'{' doesn't exist after 'operator'. [+%ld %s].");
}
