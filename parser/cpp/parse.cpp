// The C++ main loop: braces and class bodies, names, statement keywords and
// directives, handing each construct to its reader.
#include <array>
#include <cstdint>
#include <cstring>

#include "parser/cpp/state.h"
#include "parser/record.h"
#include "parser/shared/notfunction.h"
#include "parser/shared/xparse.h"
#include "util/dbop.h"

using namespace cpp_kw;

namespace {

// Handed to the shared C-family base by the cpp_parse constructor: the word lookup, the const and
// volatile codes ended by CFAMILY_NO_WORD, the enum code and the three class-like keywords.
constexpr cfamily_lang CPP_LANG = {
    cpp_reserved_word, "pif", {KW_CONST, KW_VOLATILE, CFAMILY_NO_WORD}, KW_ENUM, {KW_STRUCT, KW_UNION, KW_CLASS},
};

// What each word of the table does in a declaration, for -x.
constexpr auto CPP_ROLES = [] {
    // Slot i holds the role of word code TOKEN_WORD_CODES + 1 + i, so the array spans codes
    // TOKEN_WORD_CODES + 1 through KW_WHILE; for example, code TOKEN_WORD_CODES + 1 lands in slot
    // 0, the same offset set applies.
    std::array<uint8_t, KW_WHILE - TOKEN_WORD_CODES> r{};
    // Every slot starts as XR_KEYWORD, so a word code that no list below names keeps that role.
    for (auto &role : r)
        role = XR_KEYWORD;
    auto set = [&r](int code, xrole role) { r[code - TOKEN_WORD_CODES - 1] = role; };
    for (int code : {KW_SIGNED, KW_AUTO, KW_BOOL, KW_CHAR, KW_DOUBLE, KW_FLOAT, KW_INT, KW_LONG, KW_SHORT, KW_UNSIGNED,
                     KW_VOID, KW_WCHAR_T})
        set(code, XR_TYPE);
    for (int code : {KW_EXTENSION, KW_THREAD, KW_CONST, KW_VOLATILE, KW_EXPORT, KW_TYPENAME})
        set(code, XR_QUAL);
    for (int code : {KW_STATIC, KW_EXPLICIT, KW_MUTABLE, KW_VIRTUAL})
        set(code, XR_STORAGE);
    for (int code : {KW_BREAK, KW_CASE, KW_CONTINUE, KW_DEFAULT, KW_DO, KW_ELSE, KW_FOR, KW_GOTO, KW_IF, KW_RETURN,
                     KW_SWITCH, KW_WHILE})
        set(code, XR_STATEMENT);
    for (int code : {KW_PRIVATE, KW_PROTECTED, KW_PUBLIC})
        set(code, XR_ACCESS);
    for (int code : {KW_ATTRIBUTE, KW_ASM, KW_THROW})
        set(code, XR_PARENS);
    set(KW_SCOPE, XR_SCOPE);
    set(KW_P, XR_P);
    set(KW_INLINE, XR_INLINE);
    set(KW_CATCH, XR_CATCH);
    set(KW_TRY, XR_TRY);
    set(KW_CLASS, XR_CLASS);
    set(KW_STRUCT, XR_STRUCT);
    set(KW_UNION, XR_UNION);
    set(KW_ENUM, XR_ENUM);
    set(KW_EXTERN, XR_EXTERN);
    set(KW_FRIEND, XR_FRIEND);
    set(KW_NAMESPACE, XR_NAMESPACE);
    set(KW_OPERATOR, XR_OPERATOR);
    set(KW_REGISTER, XR_REGISTER);
    set(KW_TEMPLATE, XR_TEMPLATE);
    set(KW_TYPEDEF, XR_TYPEDEF);
    set(KW_USING, XR_USING);
    return r;
}();

// The -x description: the same word lookup plus the role table and its length, which parse_cpp
// hands to xparse_file in place of the main loop.
constexpr xparse_lang CPP_X_LANG = {
    cpp_reserved_word, true, CPP_ROLES.data(), static_cast<int>(CPP_ROLES.size()), "pif", {0, 0, 0, 0},
};

bool defined() { return is_defined(token_text) != 0; }

void name_token()
{
    cpp_parse &p = CPP;
    // In a class head (base classes) or after a throw, a name can only be a reference: no
    // candidate and no plain name is made.
    if (p.in_class_head || p.after_throw) {
        if (wants(p.target, TARGET_REF) && defined())
            cfamily_emit_token(p, TARGET_REF);
        return;
    }
    // class_level is the level of the innermost class body on the stack; a name deeper than it is
    // inside a function body, so it counts as a call, like a name after "=" or on a #define line.
    long class_level = p.classes.top().level;
    bool call = class_level < p.level || p.after_assign || p.in_macro;
    // Definitions come only from candidates: elsewhere a name yields
    // nothing whatever follows it, so the look-ahead can be spared.
    if (p.target == TARGET_DEF && (call || class_level > p.level))
        return;
    // No "(" gives a plain name, a listed non-function only a reference, a call a use report, and
    // a name exactly at the class level a candidate; for example, "void g() {" written directly in
    // a class body opened at level 1.
    if (token_peekc(0) != '(') {
        cfamily_plain_name(p);
    } else if (is_notfunction(token_text)) {
        if (wants(p.target, TARGET_REF) && defined())
            cfamily_emit_token(p, TARGET_REF);
    } else if (call) {
        cfamily_report_use(p, p.target);
    } else if (class_level == p.level) {
        cpp_function_candidate();
    }
}

void open_brace()
{
    cpp_parse &p = CPP;
    debug_print(cfamily_trace_level(p.level), "{");
    // The level is raised first, so a class head's "{" pushes its name with the level of the body
    // it opens, which name_token compares against.
    cfamily_open_level(p);
    if (p.in_class_head && !p.classes.push(p.pending_class_name, p.level))
        die("class stack over flow.[%s]", token_path);
    p.in_class_head = false;
    p.after_throw = false;
}

void close_brace()
{
    cpp_parse &p = CPP;
    long level = p.level - 1;
    // A "}" with no level open closes a namespace block when one is open, since those braces never
    // raised the level; otherwise it is warned about. Either way the level stays at 0.
    if (level < 0) {
        if (p.namespace_depth > 0)
            p.namespace_depth--;
        else
            WARN_AT("missing left '{' [+%ld %s].");
        level = 0;
    }
    cfamily_close_level(p, level);
    // Runs after the level is lowered, so each class whose body has just closed is dropped from
    // the stack.
    p.classes.pop_closed(p.level);
    debug_print(cfamily_trace_level(p.level), "}");
}

void statement_keyword(int c)
{
    cfamily_out_of_function(CPP);
    if (c == KW_THROW)
        CPP.after_throw = true;
}

// The single-token reads after a keyword hand a line end back, so that a
// macro line ending in the keyword still ends there.
void new_name()
{
    // The name after new is reported only as a defined reference; any other token except a line
    // end is read and dropped.
    int c = token_next(CPP_MAIN_SET, cpp_reserved_word);
    if (c == TOKEN_NEWLINE)
        token_pushback();
    else if (c == TOKEN_SYMBOL && wants(CPP.target, TARGET_REF) && defined())
        cfamily_emit_token(CPP, TARGET_REF);
}

// False when the file cannot be opened (reported).
bool start_file(const char *path)
{
    // Every per-file field is reset before opening, so braces, classes or a class head left open
    // by the previous file do not carry over.
    cpp_parse &p = CPP;
    p.target = output_target();
    if (p.cand_line == nullptr)
        p.cand_line = strbuf_open(0);
    p.namespace_depth = 0;
    p.cond_depth = 0;
    p.level = 0;
    p.macro_start_level = -1;
    p.in_macro = 0;
    p.in_class_head = p.after_throw = p.after_assign = false;
    p.classes.reset();
    p.pending_class_name[0] = '\0';
    // When the file cannot be opened, it is recorded and the tokenizer modes stay unset; parse_cpp
    // then returns without reading.
    if (!token_open(path)) {
        record_unopened(path);
        return false;
    }
    // With these modes, line ends come back as TOKEN_NEWLINE, which ends a #define line in the
    // loop, and "::" comes as one token.
    token_directive_mode = 1;
    token_newline_mode = 1;
    token_scope_mode = 1;
    return true;
}

void end_file()
{
    cpp_parse &p = CPP;
    strbuf_close(p.cand_line);
    p.cand_line = nullptr;
    cfamily_end_of_file(p);
    token_close();
}

}  // namespace

cpp_parse CPP;

cpp_parse::cpp_parse() : cfamily_parse(CPP_LANG) {}

void parse_cpp(const char *path)
{
    if (opt_extended) {
        xparse_file(path, CPP_X_LANG, false);
        return;
    }
    cpp_parse &p = CPP;
    if (!start_file(path))
        return;
    int c;
    while ((c = token_next(CPP_MAIN_SET, cpp_reserved_word)) != TOKEN_EOF) {
        switch (c) {
        case TOKEN_SYMBOL:
            name_token();
            break;
        case '{':
            open_brace();
            break;
        case '}':
            close_brace();
            break;
        case TOKEN_NEWLINE:
            cfamily_end_of_line(p);
            break;
        case ';':
            // A ";" ends an assignment, a throw, and a class head without a body, as in "class
            // A;".
            p.after_assign = p.after_throw = p.in_class_head = false;
            break;
        case '=':
            // "==" is read whole as a comparison, while "a = b" sets after_assign. In "x <<= 1",
            // the "<<" is read whole, so the "=" then comes alone and counts as an assignment.
            if (!cpp_comparison(c, CPP_MAIN_SET))
                p.after_assign = true;
            break;
        case '!':
        case '<':
        case '>':
            cpp_comparison(c, CPP_MAIN_SET);
            break;
        case KW_BREAK:
        case KW_CASE:
        case KW_CATCH:
        case KW_CONTINUE:
        case KW_DEFAULT:
        case KW_DELETE:
        case KW_DO:
        case KW_ELSE:
        case KW_FOR:
        case KW_GOTO:
        case KW_IF:
        case KW_RETURN:
        case KW_SWITCH:
        case KW_THROW:
        case KW_TRY:
        case KW_WHILE:
            statement_keyword(c);
            break;
        case KW_CLASS:
            cpp_class_head();
            break;
        case KW_STRUCT:
            cpp_struct_tag();
            break;
        case KW_NAMESPACE:
            cpp_namespace();
            break;
        case KW_USING:
            cpp_using();
            break;
        case KW_NEW:
            new_name();
            break;
        case KW_OPERATOR:
            cpp_operator();
            break;
        case KW_TEMPLATE:
            cpp_template();
            break;
        case KW_ATTRIBUTE:
            cfamily_skip_parens(p, p.target);
            break;
        case KW_TYPEDEF:
            if (opt_typedef)
                cfamily_typedef_scan(p);
            break;
        case PP_DEFINE:
        case PP_UNDEF:
            cfamily_macro(p, CPP_MAIN_SET);
            break;
        default:
            cfamily_directive(p, c, CPP_MAIN_SET);
            break;
        }
    }
    end_file();
}
