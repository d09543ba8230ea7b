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
            cpp_cond_directive(c, p.target);
            continue;
        }
        if (c == KW_ATTRIBUTE) {
            cpp_skip_parens(p.target);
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
            cfamily_emit(p, p.cand_name, p.cand_lineno, strbuf_value(p.cand_line));
    } else if (p.target == TARGET_REF && is_defined(p.cand_name)) {
        cfamily_emit(p, p.cand_name, p.cand_lineno, strbuf_value(p.cand_line));
    }
}
