// The -x reader's tokens: directives are read here, where they stand, so
// that the grammar never meets them; conditional groups are read branch by
// branch, but for a branch after one that left braces open or closed (the
// grammar could not follow both), and for a "#if 0" branch. Also the
// reports of names and yacc's sections.
#include <cstring>

#include "parser/record.h"
#include "parser/shared/notfunction.h"
#include "parser/shared/xread.h"
#include "util/dbop.h"

namespace xp {

reader R;
pending PENDING;

namespace {

// What a body's reading needs: its braces (and the words, which always come).
const char *const BODY_SET = "{}";
// A directive line's names.
const char *const WORDS_SET = "";
const char *const PARAMS_SET = "()";

// The kept names' texts.
char item_text[ITEMS_MAX][TOKEN_TEXT_SIZE];

// One open conditional group.
struct group {
    long depth_at_if;  // braces open at its "#if"
    bool read_any;     // a branch of it has been read
    bool others_dead;  // its branches after the first are not C
};
group groups[COND_STACK_SIZE];
int group_depth;

bool same(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

// The role of a word the tokenizer gives as a name but that is a keyword to
// -x: newer standards' words and compilers' extensions.
int word_role(const char *w)
{
    bool cpp = R.cplusplus;
    switch (w[0]) {
    case '_':
        if (w[1] == '_') {
            if (same(w, "__typeof__") || same(w, "__typeof"))
                return XR_TYPEOF;
            if (same(w, "__declspec"))
                return XR_PARENS;
            if (same(w, "__int128") || same(w, "__auto_type"))
                return XR_TYPE;
            if (same(w, "__alignof__") || same(w, "__alignof"))
                return XR_KEYWORD;
            if (cpp && (same(w, "__restrict") || same(w, "__restrict__")))
                return XR_QUAL;
            return XR_NONE;
        }
        if (same(w, "_Static_assert"))
            return XR_STATIC_ASSERT;
        if (same(w, "_Alignas"))
            return XR_PARENS;
        if (same(w, "_Atomic"))
            return XR_TYPEOF;
        if (same(w, "_Thread_local") || same(w, "_Noreturn"))
            return XR_QUAL;
        if (same(w, "_Generic") || same(w, "_Alignof"))
            return XR_KEYWORD;
        if (cpp && (same(w, "_Bool") || same(w, "_Complex")))
            return XR_TYPE;
        return XR_NONE;
    case 'a':
        if (same(w, "alignas"))
            return XR_PARENS;
        if (same(w, "alignof"))
            return XR_KEYWORD;
        return XR_NONE;
    case 'c':
        if (!cpp)
            return XR_NONE;
        if (same(w, "constexpr") || same(w, "consteval") || same(w, "constinit"))
            return XR_QUAL;
        if (same(w, "char8_t") || same(w, "char16_t") || same(w, "char32_t"))
            return XR_TYPE;
        if (same(w, "co_await") || same(w, "co_return") || same(w, "co_yield") || same(w, "concept"))
            return XR_KEYWORD;
        return XR_NONE;
    case 'd':
        return cpp && same(w, "decltype") ? XR_TYPEOF : XR_NONE;
    case 'n':
        if (cpp && same(w, "noexcept"))
            return XR_PARENS;
        return cpp && same(w, "nullptr") ? XR_KEYWORD : XR_NONE;
    case 'r':
        if (cpp && same(w, "restrict"))
            return XR_QUAL;
        return cpp && same(w, "requires") ? XR_KEYWORD : XR_NONE;
    case 's':
        return same(w, "static_assert") ? XR_STATIC_ASSERT : XR_NONE;
    case 't':
        if (same(w, "typeof"))
            return XR_TYPEOF;
        return cpp && same(w, "thread_local") ? XR_QUAL : XR_NONE;
    default:
        return XR_NONE;
    }
}

int keyword_role(int c)
{
    int i = c - TOKEN_WORD_CODES - 1;
    return i >= 0 && i < R.lang->role_count ? static_cast<int>(R.lang->roles[i]) : static_cast<int>(XR_KEYWORD);
}

bool is_yacc_marker(int c)
{
    const int *m = R.lang->yacc_markers;
    return c == m[0] || c == m[1] || c == m[2] || c == m[3];
}

void emit_use(const char *name, long lineno, const char *line)
{
    int kind = is_defined(name) ? TARGET_REF : TARGET_SYM;
    if (wants(R.target, kind))
        cfamily_emit_at(kind, R.depth, name, lineno, line);
}

// A name of a directive line or of a branch passed over.
void line_name()
{
    if (R.uses && word_role(token_text) == XR_NONE && !same(token_text, "defined"))
        emit_use(token_text, token_lineno, token_line);
}

// The rest of a directive line, its names reported when names is true.
void rest_of_line(bool names)
{
    int c;
    while ((c = token_next(WORDS_SET, R.lang->reserved)) != TOKEN_EOF && c != TOKEN_NEWLINE)
        if (names && c == TOKEN_SYMBOL)
            line_name();
}

void macro_definition();

enum condition_kind { LIVE, DEAD, ASSEMBLY, OTHERS_DEAD };

bool assembly_macro(const char *w) { return same(w, "__ASSEMBLY__") || same(w, "__ASSEMBLER__"); }

// After "#if", "#ifdef", "#ifndef" or "#elif" (code): the rest of the line,
// its names uses, and what it says of the branches. A branch is dead after
// "0" or the word notdef; one that only an assembler reads ("#ifdef
// __ASSEMBLY__", and the "#else" of "#ifndef __ASSEMBLY__") is dead too.
condition_kind condition(int code)
{
    bool zero = token_peekc(0) == '0';
    bool negated = code == PP_IFNDEF;
    int names = 0;
    bool first_dead = false;
    bool assembly = false;
    bool other = false;
    int c;
    while ((c = token_next(nullptr, R.lang->reserved)) != TOKEN_EOF && c != TOKEN_NEWLINE) {
        if (c == TOKEN_SYMBOL) {
            if (same(token_text, "defined"))
                continue;
            if (names++ == 0) {
                first_dead = same(token_text, "notdef");
                assembly = assembly_macro(token_text);
            }
            line_name();
        } else if (c == '!' && names == 0) {
            negated = !negated;
        } else if (c != '(' && c != ')') {
            other = true;
        }
    }
    if (zero || first_dead)
        return DEAD;
    if (assembly && names == 1 && !other)
        return negated ? OTHERS_DEAD : ASSEMBLY;
    return LIVE;
}

void close_group()
{
    if (group_depth > 0)
        group_depth--;
    rest_of_line(true);
}

// Passes over a branch (its names are uses), with the groups nested in it:
// returns the "#else" or "#elif" that ends it (its line unread), or 0 when
// it is the "#endif" (read) or the end of the input. With to_endif, an
// "#else" or "#elif" does not end it. Its macros are defined but in dead
// code ("#if 0").
int pass_branch(bool to_endif, bool macros)
{
    int nested = 0;
    for (;;) {
        int c = token_next(WORDS_SET, R.lang->reserved);
        switch (c) {
        case TOKEN_EOF:
            return 0;
        case TOKEN_SYMBOL:
            if (token_text[0] != '#')
                line_name();
            break;
        case PP_IF:
        case PP_IFDEF:
        case PP_IFNDEF:
            nested++;
            break;
        case PP_ENDIF:
            if (nested == 0) {
                close_group();
                return 0;
            }
            nested--;
            break;
        case PP_ELSE:
        case PP_ELIF:
            if (nested == 0 && !to_endif)
                return c;
            break;
        case PP_DEFINE:
            if (macros)
                macro_definition();
            break;
        default:
            break;
        }
    }
}

// At "#else" or "#elif" (c): the branch it begins is read unless the one
// read before it left the braces otherwise than it found them or ended in
// the middle of a declaration (the grammar could not follow both), or it
// is dead.
void switch_branch(int c)
{
    while (c != 0) {
        if (group_depth == 0) {
            rest_of_line(true);
            return;
        }
        group &g = groups[group_depth];
        if (g.others_dead || (g.read_any && (R.depth != g.depth_at_if || !R.boundary))) {
            rest_of_line(true);
            pass_branch(true, true);
            return;
        }
        condition_kind kind = c == PP_ELIF ? condition(c) : (rest_of_line(true), LIVE);
        if (kind == LIVE || kind == OTHERS_DEAD) {
            g.read_any = true;
            return;
        }
        c = pass_branch(false, kind == ASSEMBLY);
    }
}

void open_group(int c)
{
    if (++group_depth >= COND_STACK_SIZE)
        die("#if %sstack over flow. [%s]", R.lang->cond_stack_word, token_path);
    group &g = groups[group_depth];
    g.depth_at_if = R.depth;
    g.read_any = false;
    condition_kind kind = condition(c);
    g.others_dead = kind == OTHERS_DEAD;
    if (kind == LIVE || kind == OTHERS_DEAD) {
        g.read_any = true;
        return;
    }
    switch_branch(pass_branch(false, kind == ASSEMBLY));
}

// After "#define": the macro's name is a definition wherever it stands;
// its parameters and body are uses.
void macro_definition()
{
    int c = token_next(nullptr, R.lang->reserved);
    if (c == TOKEN_NEWLINE || c == TOKEN_EOF) {
        token_pushback();
        rest_of_line(false);
        return;
    }
    // A keyword may be defined too ("#define inline __inline__").
    if (c == TOKEN_SYMBOL || (c > TOKEN_WORD_CODES && c < PP_PASTE)) {
        bool function_like = token_peekc(1) == '(';
        if (R.defs)
            cfamily_emit_at(TARGET_DEF, R.depth, token_text, token_lineno, token_line, KIND_MACRO);
        if (function_like) {
            while ((c = token_next(PARAMS_SET, R.lang->reserved)) != TOKEN_EOF && c != ')') {
                if (c == TOKEN_NEWLINE) {
                    token_pushback();
                    break;
                }
                if (c == TOKEN_SYMBOL)
                    line_name();
            }
        }
    }
    rest_of_line(true);
}

void directive(int c)
{
    switch (c) {
    case PP_DEFINE:
        macro_definition();
        break;
    case PP_UNDEF:
    case PP_ASSERT:
    case PP_UNASSERT:
        rest_of_line(true);
        break;
    case PP_IF:
    case PP_IFDEF:
    case PP_IFNDEF:
        open_group(c);
        break;
    case PP_ELSE:
    case PP_ELIF:
        switch_branch(c);
        break;
    case PP_ENDIF:
        close_group();
        break;
    case PP_PASTE:
        break;
    default:
        rest_of_line(false);
        break;
    }
}

inline int fetch(const char *set, bool roles)
{
    if (R.backed) {
        R.backed = false;
        int c = R.code;
        if (c == '{')
            R.depth++;
        else if (c == '}')
            R.depth--;
        if (roles && (c == TOKEN_SYMBOL || c == XC_WORD) && R.role == XR_NONE) {
            int role = word_role(token_text);
            R.role = role;
            c = R.code = role == XR_NONE ? TOKEN_SYMBOL : XC_WORD;
        }
        return c;
    }
    for (;;) {
        int c = token_next(set, R.lang->reserved);
        if (c == TOKEN_NEWLINE)
            continue;
        int role = XR_NONE;
        if (c == TOKEN_SYMBOL) {
            if (token_text[0] == '#') {
                // A directive the table does not know.
                rest_of_line(false);
                continue;
            }
            if (roles && (role = word_role(token_text)) != XR_NONE)
                c = XC_WORD;
        } else if (c > TOKEN_WORD_CODES) {
            if (c >= PP_PASTE && c <= PP_WARNING) {
                directive(c);
                continue;
            }
            if (R.yacc && is_yacc_marker(c)) {
                R.yacc_marker = c;
                c = XC_YACC;
            } else {
                role = keyword_role(c);
            }
        } else if (c == '{') {
            R.depth++;
        } else if (c == '}') {
            R.depth--;
        } else if (c == ':' && R.cplusplus && token_peekc(1) == ':') {
            token_next(nullptr, nullptr);
            std::memcpy(token_text, "::", 3);
            c = XC_SCOPE;
            role = XR_SCOPE;
        }
        R.code = c;
        R.role = role;
        return c;
    }
}

}  // namespace

int next() { return fetch(nullptr, true); }

int next_in(const char *set) { return fetch(set, true); }

int next_body() { return fetch(BODY_SET, R.uses); }

void back()
{
    R.backed = true;
    if (R.code == '{')
        R.depth--;
    else if (R.code == '}')
        R.depth++;
}

void def_token(tag_kind kind)
{
    if (R.defs)
        cfamily_emit_at(TARGET_DEF, R.depth, token_text, token_lineno, token_line, kind);
}

void use_token()
{
    if (R.uses)
        emit_use(token_text, token_lineno, token_line);
}

item &keep_text(const char *text, bool after_type)
{
    // A declaration of more names than are kept gives the oldest up as uses.
    if (PENDING.count == ITEMS_MAX)
        flush_items(0, -1);
    int i = PENDING.count++;
    item &it = PENDING.items[i];
    size_t n = std::strlen(text);
    if (n >= TOKEN_TEXT_SIZE)
        n = TOKEN_TEXT_SIZE - 1;
    std::memmove(item_text[i], text, n);
    item_text[i][n] = '\0';
    it.text = item_text[i];
    it.lineno = token_lineno;
    it.line = token_line;
    it.depth = R.depth;
    it.attr = text[0] == '_' && text[1] == '_';
    it.qualified = false;
    it.type = false;
    it.after_type = after_type;
    it.kind = KIND_NONE;
    return it;
}

item &keep_token(bool after_type) { return keep_text(token_text, after_type); }

void def_item(const item &it, tag_kind kind)
{
    if (R.defs && kind != KIND_NONE)
        cfamily_emit_at(TARGET_DEF, it.depth, it.text, it.lineno, it.line ? it.line : "", kind);
}

void use_item(const item &it)
{
    if (R.uses)
        emit_use(it.text, it.lineno, it.line ? it.line : "");
}

void flush_items(int from, int skip)
{
    if (from < 0)
        from = 0;
    for (int i = from; i < PENDING.count; i++)
        if (i != skip)
            use_item(PENDING.items[i]);
    if (from < PENDING.count)
        PENDING.count = from;
}

void keep_only(int from, int keep)
{
    if (from < 0)
        from = 0;
    for (int i = from; i < PENDING.count; i++)
        if (i != keep)
            use_item(PENDING.items[i]);
    if (keep < from || keep >= PENDING.count) {
        if (from < PENDING.count)
            PENDING.count = from;
        return;
    }
    if (keep != from) {
        item it = PENDING.items[keep];
        std::memcpy(item_text[from], it.text, std::strlen(it.text) + 1);
        it.text = item_text[from];
        PENDING.items[from] = it;
    }
    PENDING.count = from + 1;
}

void flush_all_but_last()
{
    int last = PENDING.count - 1;
    if (last <= 0)
        return;
    for (int i = 0; i < last; i++)
        use_item(PENDING.items[i]);
    item it = PENDING.items[last];
    std::memcpy(item_text[0], it.text, std::strlen(it.text) + 1);
    it.text = item_text[0];
    PENDING.items[0] = it;
    PENDING.count = 1;
}

void skip_group(int open, int close)
{
    long nested = 1;
    long braces = open == '{' ? 0 : R.depth;
    for (;;) {
        int c = next();
        if (at_end(c)) {
            back();
            return;
        }
        if (c == open) {
            nested++;
        } else if (c == close) {
            if (--nested == 0)
                return;
        } else if (c == TOKEN_SYMBOL) {
            use_token();
        } else if (open != '{') {
            // A ";" or "}" of the braces around the group ends it: the
            // group was never closed.
            if ((c == ';' && R.depth == braces) || (c == '}' && R.depth < braces)) {
                back();
                return;
            }
        }
    }
}

void skip_parens_next()
{
    int c = next();
    // asm volatile (...), asm goto (...)
    while (R.role == XR_QUAL || R.role == XR_INLINE || R.role == XR_STATEMENT)
        c = next();
    if (c == '(')
        skip_group('(', ')');
    else
        back();
}

}  // namespace xp

using namespace xp;

namespace {

void yacc_file()
{
    enum { DECLARATIONS, RULES, PROGRAMS } section = DECLARATIONS;
    const int *m = R.lang->yacc_markers;  // "%%", "%{", "%}", "%union"
    bool c_code = false;
    for (;;) {
        int c = next();
        if (c == TOKEN_EOF)
            return;
        if (c == XC_YACC) {
            R.depth = 0;
            int marker = R.yacc_marker;
            if (marker == m[0]) {
                if (section == DECLARATIONS) {
                    if (R.defs)
                        cfamily_emit_at(TARGET_DEF, 0, "yyparse", token_lineno, token_line, KIND_FUNCTION);
                    section = RULES;
                } else {
                    section = PROGRAMS;
                }
                c_code = section == PROGRAMS;
            } else if (marker == m[1]) {
                c_code = true;
            } else if (marker == m[2]) {
                c_code = false;
            } else if (section == DECLARATIONS) {
                if (R.defs)
                    cfamily_emit_at(TARGET_DEF, 0, "YYSTYPE", token_lineno, token_line, KIND_TYPE);
                if (next() == '{')
                    read_scope(SCOPE_CLASS);
                else
                    back();
            }
            continue;
        }
        if (c_code) {
            back();
            read_scope(SCOPE_FILE);
        } else if (c == TOKEN_SYMBOL) {
            use_token();
        } else if (c == '{') {
            read_body();
        }
    }
}

}  // namespace

void xparse_file(const char *path, const xparse_lang &lang, bool yacc)
{
    R = reader{};
    R.lang = &lang;
    R.cplusplus = lang.cplusplus;
    R.target = output_target();
    R.defs = R.target == TARGET_DEF;
    R.uses = !R.defs;
    R.yacc = yacc;
    PENDING.count = 0;
    group_depth = 0;
    if (!token_open(path)) {
        record_unopened(path);
        return;
    }
    token_directive_mode = 1;
    token_newline_mode = 1;
    // A lone ":" (base classes, member initialisers, bit-fields) comes back
    // only with the scope mode off; "::" is then made of two.
    token_scope_mode = 0;
    token_raw_string_mode = lang.cplusplus;
    token_yacc_mode = yacc;
    if (yacc)
        yacc_file();
    else
        read_scope(SCOPE_FILE);
    flush_items(0, -1);
    token_close();
}
