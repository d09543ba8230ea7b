// What -x reads besides the classic rules: class, struct and union heads
// whose name stands after attributes and export macros, enum names,
// destructors, operator functions, extern "C" blocks and attributes.
#include <cstring>

#include "parser/cpp/state.h"

using namespace cpp_kw;

namespace {

// What ends a class head's names, and the characters that may stand in it.
const char *const HEAD_SET = "{};:<>=*&(),[~!";
// The characters of an operator function's name, and what ends a reader.
const char *const OPERATOR_SET = "+-*/%^&|~!=<>,[]();{}";

bool is_word_start(int c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80; }

// Names whose parenthesised arguments qualify what follows them.
bool is_specifier(const char *name)
{
    if (name[0] != 'a' && name[0] != '_')
        return false;
    return std::strcmp(name, "alignas") == 0 || std::strcmp(name, "_Alignas") == 0 ||
           std::strcmp(name, "__declspec") == 0;
}

// The name of a head read so far, with its line.
struct head_name {
    char text[TOKEN_TEXT_SIZE] = {};
    long lineno = 0;
    strbuf *line = nullptr;
};

head_name head;

void keep_name()
{
    std::memcpy(head.text, token_text, std::strlen(token_text) + 1);
    head.lineno = token_lineno;
    if (head.line == nullptr)
        head.line = strbuf_open(0);
    strbuf_reset(head.line);
    strbuf_puts(head.line, token_line ? token_line : "");
}

void emit_name(int target)
{
    if (wants(CPP.target, target))
        cfamily_emit(CPP, target, head.text, head.lineno, strbuf_value(head.line));
}

// After "[" with "[" next: the attribute up to its "]]".
void skip_attribute()
{
    long depth = 1;
    int c;
    while (depth > 0 && (c = token_next("[]{};", cpp_reserved_word)) != TOKEN_EOF) {
        if (c == '[')
            depth++;
        else if (c == ']')
            depth--;
        else if (c == '{' || c == '}' || c == ';') {
            token_pushback();
            return;
        }
    }
}

// read_head's code for a "final" after the name, which is handed back.
constexpr int HEAD_FINAL = -2;

// Reads a head's names up to what ends them (returned, not handed back):
// attributes, specifiers with their arguments and export macros are passed
// over, "A::B" keeps B, and the last name is the head's. A "final" after
// the name ends the names as a "{" would. The scope mode is off, so that
// the ":" of a base list comes back; "::" then comes as two ":".
int read_names()
{
    cpp_parse &p = CPP;
    head.text[0] = '\0';
    for (;;) {
        int c = token_next(HEAD_SET, cpp_reserved_word);
        if (c == TOKEN_NEWLINE && !p.in_macro)
            continue;
        if (c == '[' && token_peekc(1) == '[') {
            skip_attribute();
        } else if (c == KW_ATTRIBUTE) {
            cfamily_skip_parens(p, p.target);
        } else if (c == ':' && token_peekc(1) == ':') {
            token_next(HEAD_SET, nullptr);
        } else if (c == TOKEN_SYMBOL) {
            if (head.text[0] != '\0' && std::strcmp(token_text, "final") == 0) {
                token_pushback();
                return HEAD_FINAL;
            }
            if (token_peekc(0) == '(' && is_specifier(token_text))
                cfamily_skip_parens(p, p.target);
            else
                keep_name();
        } else {
            return c;
        }
    }
}

int read_head()
{
    token_scope_mode = 0;
    int c = read_names();
    token_scope_mode = 1;
    return c;
}

}  // namespace

void cpp_x_class_head(int keyword)
{
    cpp_parse &p = CPP;
    if (keyword == KW_CLASS)
        debug_print(cfamily_trace_level(p.level), "class");
    int c = read_head();
    if (c != HEAD_FINAL)
        token_pushback();
    if (head.text[0] == '\0')
        return;
    bool body = c == '{' || c == ':' || c == '<' || c == HEAD_FINAL;
    if (keyword == KW_CLASS || body) {
        std::memcpy(p.pending_class_name, head.text, std::strlen(head.text) + 1);
        emit_name(TARGET_DEF);
        // Up to its "{" (or a ";"), the names of a class head are base classes.
        if (c != ';')
            p.in_class_head = true;
    } else {
        emit_name(TARGET_SYM);
    }
}

void cpp_x_enum()
{
    int c = token_next(CPP_MAIN_SET, cpp_reserved_word);
    if (c != KW_CLASS && c != KW_STRUCT)
        token_pushback();
    c = read_head();
    if (c != HEAD_FINAL)
        token_pushback();
    if (head.text[0] != '\0')
        emit_name(c == '{' || c == ':' ? TARGET_DEF : TARGET_SYM);
}

bool cpp_x_destructor()
{
    if (!is_word_start(token_peekc(1)) || token_next(CPP_MAIN_SET, cpp_reserved_word) != TOKEN_SYMBOL)
        return false;
    size_t n = std::strlen(token_text);
    if (n + 1 >= TOKEN_TEXT_SIZE)
        n = TOKEN_TEXT_SIZE - 2;
    std::memmove(token_text + 1, token_text, n);
    token_text[0] = '~';
    token_text[n + 1] = '\0';
    return true;
}

void cpp_x_operator()
{
    cpp_parse &p = CPP;
    long class_level = p.classes.top().level;
    if (p.target != TARGET_DEF || p.in_class_head || p.after_assign || p.in_macro || class_level != p.level) {
        cpp_operator();
        return;
    }
    // "operator" with its symbol or words, as one blank-free name: words
    // are joined by "_" ("operator new" is operator_new).
    char name[TOKEN_TEXT_SIZE] = "operator";
    size_t n = std::strlen(name);
    long lineno = token_lineno;
    strbuf_reset(p.cand_line);
    strbuf_puts(p.cand_line, token_line ? token_line : "");
    int c = token_next(OPERATOR_SET, cpp_reserved_word);
    if (c == '(') {
        if (token_next(OPERATOR_SET, cpp_reserved_word) != ')') {
            token_pushback();
            return;
        }
        std::memcpy(name + n, "()", 3);
        n += 2;
        c = token_next(OPERATOR_SET, cpp_reserved_word);
    }
    for (; c != '('; c = token_next(OPERATOR_SET, cpp_reserved_word)) {
        if (c == TOKEN_EOF || c == '{' || c == '}' || c == ';') {
            token_pushback();
            return;
        }
        if (c == TOKEN_NEWLINE)
            continue;
        const char *piece = c > 0 && c < 256 ? nullptr : token_text;
        size_t len = piece ? std::strlen(piece) : 1;
        bool joined = piece && c != KW_SCOPE && n > 0 && name[n - 1] != ':';
        if (n + len + joined >= TOKEN_TEXT_SIZE)
            continue;
        if (joined)
            name[n++] = '_';
        if (piece)
            std::memcpy(name + n, piece, len);
        else
            name[n] = static_cast<char>(c);
        n += len;
        name[n] = '\0';
    }
    token_pushback();
    std::memcpy(p.cand_name, name, n + 1);
    p.cand_lineno = lineno;
    cpp_candidate_decide();
}

void cpp_x_extern()
{
    cpp_parse &p = CPP;
    if (p.level != 0 || token_peekc(0) != '"')
        return;
    int c;
    do
        c = token_next(CPP_MAIN_SET, cpp_reserved_word);
    while (c == TOKEN_NEWLINE && !p.in_macro);
    // extern "C" { ... }: its braces are no level, as a namespace's.
    if (c == '{')
        p.namespace_depth++;
    else
        token_pushback();
}

void cpp_x_attribute()
{
    if (token_peekc(1) == '[')
        skip_attribute();
}

bool cpp_x_specifier()
{
    if (!is_specifier(token_text) || token_peekc(0) != '(')
        return false;
    cfamily_skip_parens(CPP, CPP.target);
    return true;
}
