// The -x reader's grammar: scopes, declarations and their declarators,
// struct, union, class and enum heads and bodies, namespaces, using
// declarations and templates. A declaration's names are kept until it is
// known which of them it defines; the others, and every name read
// elsewhere, are uses.
#include <cstring>

#include "parser/shared/notfunction.h"
#include "parser/shared/xread.h"

namespace xp {

namespace {

const char *const INITIALIZER_SET = "{}()[],;<>";

bool same(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

// All capitals (and digits and "_"), with a letter: a macro's name.
bool capitals(const char *s)
{
    bool letter = false;
    for (; *s; s++) {
        if (*s >= 'a' && *s <= 'z')
            return false;
        letter |= *s >= 'A' && *s <= 'Z';
    }
    return letter;
}

// A declaration being read.
struct decl {
    scope_kind scope;
    bool is_typedef = false;
    bool is_extern = false;
    bool is_friend = false;
    bool has_type = false;  // a type word, a tag or a name with template arguments
    bool has_body = false;  // a struct, union, class or enum body
    bool junk = false;      // no declaration after all
    bool first = true;      // the first declarator
    bool qualify = false;   // a "::" was read: the next name is qualified
    bool last_name = false; // the token before is a kept name
    int start = 0;          // the declarator's first kept name
    int named = -1;         // the declarator's name, when its shape told it
    explicit decl(scope_kind k) : scope(k) {}
};

// What a function's tail read.
enum tail { TAIL_DONE, TAIL_NEXT, TAIL_RESTART, TAIL_GO_ON, TAIL_JUNK };

bool ends_statement(int c) { return at_end(c) || c == ';' || c == '}'; }

// Which kept name of the declarator is the one it declares, or -1.
int choose_name(const decl &d)
{
    int n = PENDING.count;
    if (d.named >= 0 && d.named < n)
        return d.named;
    if (d.named == -2)
        return -1;
    int from = d.start < n ? d.start : n;
    int first_na = -1, last_any = -1, after_type_first = -1, after_type_na = -1, after_type_last = -1;
    int na[3] = {-1, -1, -1};
    int na_count = 0;
    for (int i = from; i < n; i++) {
        const item &it = PENDING.items[i];
        if (it.type)
            continue;
        last_any = i;
        if (it.after_type) {
            if (after_type_first < 0)
                after_type_first = i;
            after_type_last = i;
            if (!it.attr && after_type_na < 0)
                after_type_na = i;
        }
        if (!it.attr) {
            if (first_na < 0)
                first_na = i;
            if (na_count < 3)
                na[na_count] = i;
            na_count++;
        }
    }
    if (last_any < 0)
        return -1;
    if (after_type_first >= 0 || !d.first) {
        if (!d.first && na_count >= 2)
            // ", MACRO_POINTER name": a macro that stands for "*".
            return capitals(PENDING.items[na[0]].text) ? na[na_count < 3 ? na_count - 1 : 2] : na[0];
        if (after_type_na >= 0)
            return after_type_na;
        if (!d.first && first_na >= 0)
            return first_na;
        // "} __packed;": an attribute after a body, not a name.
        if (d.has_body && !d.is_typedef)
            return -1;
        return after_type_first >= 0 ? after_type_last : last_any;
    }
    // The type is a name too: the declarator is the name after it.
    if (na_count >= 3 && capitals(PENDING.items[na[0]].text)) {
        na[0] = na[1];
        na[1] = na[2];
        na_count--;
    }
    // "type MACRO name", a macro between the type and the name.
    if (na_count >= 3 && capitals(PENDING.items[na[1]].text) && !capitals(PENDING.items[na[2]].text))
        return na[2];
    if (na_count >= 2)
        return na[1];
    if (na_count == 1) {
        if (last_any > na[0])
            return last_any;  // "foo_t __x"
        return from < na[0] ? na[0] : -1;  // "__u32 x", or a lone name
    }
    return last_any > from ? last_any : -1;
}

tag_kind declarator_kind(const decl &d, const item &it)
{
    if (d.is_friend)
        return KIND_NONE;
    if (d.is_typedef)
        return KIND_TYPE;
    if (d.scope == SCOPE_CLASS)
        return KIND_MEMBER;
    if (d.scope == SCOPE_BODY || d.is_extern)
        return KIND_NONE;
    return it.qualified ? KIND_MEMBER : KIND_VARIABLE;
}

// The declarator ends: its name is kept as the definition it is, to be
// reported when the declaration ends well; its other names are uses.
void end_declarator(decl &d)
{
    int at = choose_name(d);
    tag_kind kind = at >= 0 ? declarator_kind(d, PENDING.items[at]) : KIND_NONE;
    if (kind == KIND_NONE)
        at = -1;
    else
        PENDING.items[at].kind = kind;
    keep_only(d.start, at);
    d.start = PENDING.count;
    d.first = false;
    d.named = -1;
    d.qualify = false;
    d.last_name = false;
}

// At the ";" that ends the declaration: its definitions; or uses, when it
// held what no declaration holds.
void end_declaration(decl &d)
{
    end_declarator(d);
    for (int i = 0; i < PENDING.count; i++) {
        const item &it = PENDING.items[i];
        if (d.junk || it.kind == KIND_NONE)
            use_item(it);
        else
            def_item(it, it.kind);
    }
    PENDING.count = 0;
}

// Punctuation that stands in no declaration outside its initialisers,
// brackets and parameters: what holds it is no declaration (assembly in a
// header, a macro's odd arguments).
bool junk(int c)
{
    switch (c) {
    case '.':
    case '$':
    case '@':
    case '%':
    case '!':
    case '?':
    case '|':
    case '+':
    case '-':
    case '`':
        return true;
    case '<':
    case '>':
        return !R.cplusplus;
    default:
        return false;
    }
}

// After "<" of template arguments or parameters: up to the ">" that closes
// them. A ";" or a brace ends them too (handed back), so that an unbalanced
// "<" cannot run to the end. In a template's parameters a comparison may
// leave them open ("template <bool B = i < 10> void f()"): a type and a
// name followed by "(" outside parentheses end them, the name kept (true).
bool skip_angle(bool parameters)
{
    long nested = 1;
    long parens = 0;
    bool after_type = false;  // the token before is a name or a type word
    bool default_value = false;
    bool compared = false;  // a "<" in a default value: may be a comparison
    for (;;) {
        int c = next();
        if (ends_statement(c) || c == '{') {
            back();
            return false;
        }
        bool type = false;
        if (c == '<') {
            // Inside parentheses "<" and ">" may be comparisons; the
            // parentheses bound them.
            if (parens == 0) {
                nested++;
                compared |= default_value;
            }
        } else if (c == '=') {
            default_value = true;
        } else if (c == ',') {
            default_value = false;
        } else if (c == '>') {
            if (parens == 0 && --nested == 0)
                return false;
        } else if (c == '(') {
            parens++;
        } else if (c == ')') {
            parens--;
        } else if (c == TOKEN_SYMBOL) {
            if (parameters && compared && parens == 0 && after_type) {
                keep_token(true);
                if (next() == '(') {
                    back();
                    return true;
                }
                back();
                flush_items(PENDING.count - 1, -1);
            } else {
                use_token();
            }
            type = true;
        } else if (R.role == XR_TYPE || R.role == XR_QUAL) {
            type = true;
        }
        after_type = type;
    }
}

// Up to the "," or ";" that ends an initializer (handed back), its names
// uses. Template arguments' commas do not end it.
void skip_initializer()
{
    long nested = 0;
    long angles = 0;
    bool after_name = false;
    for (;;) {
        int c = next_in(INITIALIZER_SET);
        if (at_end(c)) {
            back();
            return;
        }
        switch (c) {
        case '(':
        case '[':
        case '{':
            nested++;
            break;
        case ')':
        case ']':
            nested--;
            break;
        case '}':
            if (--nested < 0) {
                back();
                return;
            }
            break;
        case ';':
            if (nested <= 0) {
                back();
                return;
            }
            break;
        case ',':
            if (nested <= 0 && angles == 0) {
                back();
                return;
            }
            break;
        case '<':
            if (R.cplusplus && after_name)
                angles++;
            break;
        case '>':
            if (angles > 0)
                angles--;
            break;
        case TOKEN_SYMBOL:
            use_token();
            break;
        default:
            break;
        }
        after_name = c == TOKEN_SYMBOL;
    }
}

// Up to the ";" of a statement this reader does not define anything in
// (read), or the body that ends it.
void skip_statement()
{
    for (;;) {
        int c = next_in(INITIALIZER_SET);
        if (c == ';')
            return;
        if (at_end(c) || c == '}') {
            back();
            return;
        }
        if (c == '{') {
            read_body();
            return;
        }
        if (c == '(')
            skip_group('(', ')');
        else if (c == TOKEN_SYMBOL)
            use_token();
    }
}

// After "[" with "[" next: the attribute, to its "]]".
void skip_attribute()
{
    next();
    skip_group('[', ']');
    if (next() != ']')
        back();
}

void enum_body()
{
    long start = R.depth;
    long parens = 0;
    bool expect = true;
    for (;;) {
        R.boundary = true;
        int c = next();
        if (at_end(c)) {
            back();
            return;
        }
        if (c == '}') {
            if (R.depth < start)
                return;
        } else if (c == '(') {
            parens++;
        } else if (c == ')') {
            parens--;
        } else if (c == ',') {
            if (R.depth == start && parens <= 0)
                expect = true;
        } else if (c == TOKEN_SYMBOL) {
            if (!expect || R.depth != start) {
                use_token();
                continue;
            }
            expect = false;
            keep_token(false);
            // A macro that makes enumerators: its name and arguments are uses.
            if (next() == '(') {
                flush_items(PENDING.count - 1, -1);
                skip_group('(', ')');
            } else {
                back();
                def_item(PENDING.items[PENDING.count - 1], KIND_ENUMERATOR);
                PENDING.count--;
            }
        } else if (R.role == XR_PARENS) {
            skip_parens_next();
        } else if (c == '[' && token_peekc(1) == '[') {
            skip_attribute();
        }
    }
}

// After "struct", "union", "class" or "enum" (role): the head, and the
// body when one follows (true). The tag of a head without body is a use;
// when a declarator's name was read after it, it is kept (declarator).
bool aggregate(int role, bool *declarator)
{
    tag_kind kind = role == XR_STRUCT  ? KIND_STRUCT
                    : role == XR_UNION ? KIND_UNION
                    : role == XR_CLASS ? KIND_CLASS
                                       : KIND_ENUM;
    int base = PENDING.count;
    if (role == XR_ENUM) {
        next();
        if (R.role != XR_CLASS && R.role != XR_STRUCT)
            back();
    }
    for (;;) {
        int c = next();
        if (c == TOKEN_SYMBOL) {
            bool named = PENDING.count > base;
            if (named && R.cplusplus && (same(token_text, "final") || same(token_text, "sealed")))
                continue;
            // A second name: after an export macro in C++, else the head
            // has ended ("struct foo bar").
            if (named && !(R.cplusplus && (capitals(PENDING.items[PENDING.count - 1].text) ||
                                           PENDING.items[PENDING.count - 1].attr))) {
                back();
                break;
            }
            if (named) {
                // Which of "struct MACRO name {" and "struct TAG name;" it
                // is shows after the second name.
                keep_token(true);
                int n = next();
                back();
                bool head = n == '{' || n == ':' || n == '<' || n == TOKEN_SYMBOL || R.role == XR_PARENS;
                item second = PENDING.items[PENDING.count - 1];
                PENDING.count--;
                flush_items(base, -1);
                item &kept = keep_text(second.text, !head);
                kept.lineno = second.lineno;
                kept.line = second.line;
                kept.depth = second.depth;
                if (!head) {
                    *declarator = true;
                    return false;
                }
                continue;
            }
            keep_token(false);
            if (next() == '(') {
                // A macro with arguments in the head.
                flush_items(base, -1);
                skip_group('(', ')');
            } else {
                back();
            }
            continue;
        }
        if (R.role == XR_PARENS) {
            skip_parens_next();
            continue;
        }
        if (c == '[' && token_peekc(1) == '[') {
            skip_attribute();
            continue;
        }
        if (R.role == XR_SCOPE) {
            flush_items(base, -1);
            continue;
        }
        if (c == '<' && R.cplusplus && PENDING.count > base) {
            skip_angle(false);
            continue;
        }
        if (c == ':' && R.cplusplus) {
            // Base classes, or an enum's type.
            do
                c = next_in(INITIALIZER_SET);
            while (!ends_statement(c) && c != '{' && (c != TOKEN_SYMBOL || (use_token(), true)));
            if (c != '{') {
                back();
                break;
            }
        }
        if (c == '{') {
            if (PENDING.count > base) {
                def_item(PENDING.items[base], kind);
                PENDING.count = base;
            }
            // The names before the keyword declare nothing: the body's
            // declarations keep names of their own.
            flush_items(0, -1);
            if (role == XR_ENUM)
                enum_body();
            else
                read_scope(SCOPE_CLASS);
            return true;
        }
        back();
        break;
    }
    flush_items(base, -1);
    return false;
}

// After "namespace": its names (a::b, a::inline b) and block.
void namespace_block()
{
    int base = PENDING.count;
    for (;;) {
        int c = next();
        if (c == TOKEN_SYMBOL) {
            keep_token(false);
        } else if (R.role == XR_SCOPE || R.role == XR_INLINE) {
        } else if (R.role == XR_PARENS) {
            skip_parens_next();
        } else if (c == '[' && token_peekc(1) == '[') {
            skip_attribute();
        } else if (c == '{') {
            for (int i = base; i < PENDING.count; i++)
                def_item(PENDING.items[i], KIND_NAMESPACE);
            PENDING.count = base;
            read_scope(SCOPE_NAMESPACE);
            return;
        } else {
            // "namespace a = b;": an alias, which this reader does not define.
            flush_items(base, -1);
            if (c == '=')
                skip_statement();
            else
                back();
            return;
        }
    }
}

// After "using": "using X = type;" defines the type X; "using namespace"
// and the using declarations only use names.
void using_declaration()
{
    int c = next();
    if (c == TOKEN_SYMBOL) {
        keep_token(false);
        c = next();
        while (c == '[' && token_peekc(1) == '[') {
            skip_attribute();
            c = next();
        }
        if (c == '=') {
            def_item(PENDING.items[PENDING.count - 1], KIND_TYPE);
            PENDING.count--;
        } else {
            flush_items(PENDING.count - 1, -1);
            back();
        }
    } else {
        back();
    }
    skip_statement();
}

// "operator" and what names it, as one blank-free name: words are joined
// by "_" ("operator new" is operator_new). Kept as a name, or false.
bool operator_name(decl &d)
{
    char name[TOKEN_TEXT_SIZE] = "operator";
    size_t n = std::strlen(name);
    long lineno = token_lineno;
    const char *line = token_line;
    // The tokenizer passes a "/" over (it may begin a comment).
    if (token_peekc(0) == '/')
        name[n++] = '/';
    int c = next();
    if (c == '(' && name[n - 1] != '/') {
        if (next() != ')') {
            back();
            return false;
        }
        std::memcpy(name + n, "()", 3);
        n += 2;
        c = next();
    }
    for (; c != '('; c = next()) {
        if (ends_statement(c) || c == '{') {
            back();
            return false;
        }
        if (c == TOKEN_SYMBOL)
            use_token();
        const char *piece = c > 0 && c < 256 ? nullptr : token_text;
        size_t len = piece ? std::strlen(piece) : 1;
        bool joined = piece && R.role != XR_SCOPE && n > 0 && name[n - 1] != ':';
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
    back();
    item &it = keep_text(name, true);
    it.lineno = lineno;
    it.line = line;
    it.attr = false;
    it.qualified = d.qualify;
    d.qualify = false;
    d.last_name = true;
    return true;
}

// After a function's body: a function-try-block's handlers.
void handlers()
{
    for (;;) {
        next();
        if (R.role != XR_CATCH) {
            back();
            return;
        }
        if (next() == '(')
            skip_group('(', ')');
        else
            back();
        if (next() == '{')
            read_body();
        else
            back();
    }
}

// After ":" of a constructor's member initialisers: up to the body's "{"
// (read; false when none follows). A "{" after a name or ">" is a member's
// braced initialiser.
bool member_initialisers()
{
    int before = 0;
    for (;;) {
        int c = next_in(INITIALIZER_SET);
        if (ends_statement(c)) {
            back();
            return false;
        }
        if (c == '{') {
            if (before != TOKEN_SYMBOL && before != '>')
                return true;
            skip_group('{', '}');
        } else if (c == '(') {
            skip_group('(', ')');
        } else if (c == TOKEN_SYMBOL) {
            use_token();
        }
        before = c;
    }
}

// A K&R function's parameter declarations, up to its body's "{" (read:
// true).
bool knr_declarations()
{
    for (;;) {
        int c = next();
        if (c == '{')
            return true;
        if (at_end(c) || c == '}' || c == '(' || c == '=') {
            back();
            return false;
        }
        if (c == TOKEN_SYMBOL)
            use_token();
    }
}

// The body of a function named by the kept name at: its definition, then
// its tokens.
void function_body(const decl &d, int at, const char *first_param)
{
    const item &it = PENDING.items[at];
    tag_kind kind = KIND_FUNCTION;
    if (R.cplusplus && !d.is_friend && (d.scope == SCOPE_CLASS || it.qualified))
        kind = KIND_METHOD;
    if (is_notfunction(it.text)) {
        flush_items(0, -1);
    } else if (same(it.text, "SCM_DEFINE") && first_param[0] != '\0') {
        if (R.defs)
            cfamily_emit_at(TARGET_DEF, it.depth, first_param, it.lineno, it.line, kind);
        flush_items(0, at);
    } else {
        def_item(it, kind);
        flush_items(0, at);
    }
    read_body();
    if (R.cplusplus)
        handlers();
}

bool begins_declaration(int role)
{
    switch (role) {
    case XR_TYPE:
    case XR_STORAGE:
    case XR_INLINE:
    case XR_STRUCT:
    case XR_UNION:
    case XR_CLASS:
    case XR_ENUM:
    case XR_TYPEDEF:
    case XR_EXTERN:
    case XR_TEMPLATE:
    case XR_NAMESPACE:
    case XR_USING:
    case XR_FRIEND:
    case XR_ACCESS:
    case XR_STATIC_ASSERT:
        return true;
    default:
        return false;
    }
}

// After the "(" that follows the kept name at: the parameters, then what
// decides whether a body follows.
tail function_tail(decl &d, int at)
{
    // The names before the function's are uses, whatever it turns out.
    if (at >= d.start) {
        keep_only(d.start, at);
        at = d.start;
    }
    char first_param[TOKEN_TEXT_SIZE] = "";
    bool names_only = true;
    bool empty = true;
    long nested = 1;
    // "(*name)", "(CC *name)", "(C::*name)": no parameters but a declarator
    // in parentheses, when more parentheses or brackets follow.
    int group = -1;
    int before = 0;
    for (;;) {
        // A macro's arguments may hold statements: only a brace that closes
        // the block around ends them unclosed.
        int c = next();
        if (at_end(c) || (c == '}' && R.depth < PENDING.items[at].depth)) {
            back();
            flush_items(0, -1);
            return TAIL_DONE;
        }
        if (group >= 0 && c != ')') {
            flush_items(group, -1);
            group = -1;
        }
        if (c == '(') {
            nested++;
        } else if (c == ')') {
            if (--nested == 0)
                break;
        } else if (c == '{') {
            skip_group('{', '}');
        } else if (c == TOKEN_SYMBOL) {
            if (first_param[0] == '\0')
                std::memcpy(first_param, token_text, std::strlen(token_text) + 1);
            if (nested == 1 && (before == 0 || before == '*' || before == '&' || before == '^')) {
                keep_token(true);
                group = PENDING.count - 1;
            } else {
                use_token();
            }
            empty = false;
            before = c;
            continue;
        }
        before = c;
        if (c != ',')
            names_only = false;
        if (c != ',')
            empty = false;
    }
    if (group >= 0) {
        int c = next();
        back();
        if (c == '(' || c == '[') {
            // The name before was the type.
            PENDING.items[at].type = true;
            d.has_type = true;
            d.named = group;
            while ((c = next()) == '(' || c == '[')
                skip_group(c, c == '(' ? ')' : ']');
            back();
            return TAIL_GO_ON;
        }
        flush_items(group, -1);
    }
    if (d.is_typedef) {
        // "typedef int f(int);" names a function type; in "typedef
        // MACRO(x) name;" the call was a macro that makes the type.
        int c = next();
        if (c == '<' && R.cplusplus) {
            skip_angle(false);
            c = next();
        }
        back();
        if (c != ';' && c != ',' && c != '[' && c != '(' && !at_end(c)) {
            flush_items(d.start, -1);
            d.has_type = true;
            return TAIL_GO_ON;
        }
        d.named = at;
        return TAIL_GO_ON;
    }
    long close_line = token_lineno;
    bool arrow = false;
    for (;;) {
        int c = next();
        if (at_end(c) || c == '}') {
            back();
            flush_items(0, -1);
            return TAIL_DONE;
        }
        switch (c) {
        case '{':
            function_body(d, at, first_param);
            return TAIL_DONE;
        case ';':
            flush_items(0, -1);
            return TAIL_DONE;
        case ',':
            flush_items(0, -1);
            return TAIL_NEXT;
        case '=':
            // "= 0", "= default", "= delete"
            flush_items(0, -1);
            skip_initializer();
            if (next() == ',')
                return TAIL_NEXT;
            back();
            return TAIL_GO_ON;
        case ':':
            if (R.cplusplus && member_initialisers()) {
                function_body(d, at, first_param);
                return TAIL_DONE;
            }
            flush_items(0, -1);
            return TAIL_DONE;
        case '(':
            skip_group('(', ')');
            continue;
        case '[':
            if (token_peekc(1) == '[')
                skip_attribute();
            else
                skip_group('[', ']');
            continue;
        case '-':
            if (token_peekc(1) == '>' && R.cplusplus) {
                next();
                arrow = true;
                continue;
            }
            flush_items(0, -1);
            return TAIL_JUNK;
        case '<':
            skip_angle(false);
            if (arrow)
                continue;
            // "NAME(x)<T> f()": the call was a macro that makes a template's
            // name, a type.
            flush_items(0, -1);
            d.has_type = true;
            return TAIL_GO_ON;
        case TOKEN_SYMBOL: {
            if (arrow) {
                use_token();
                continue;
            }
            bool macro_like = !(token_text[0] == '_' && token_text[1] == '_') && !same(token_text, "override") &&
                              !same(token_text, "final");
            bool later_line = token_lineno > close_line;
            if (macro_like && later_line) {
                // A macro call without ";" ended before this line: a new
                // declaration begins with this name.
                flush_items(0, -1);
                item &it = keep_token(false);
                (void)it;
                int n = next();
                back();
                if (n == '(' || n == TOKEN_SYMBOL || n == '*' || n == XC_WORD || n > TOKEN_WORD_CODES) {
                    d = decl(d.scope);
                    d.last_name = true;
                    return TAIL_RESTART;
                }
                flush_items(0, -1);
                continue;
            }
            if (macro_like && capitals(PENDING.items[at].text) && !capitals(token_text)) {
                // "MACRO(x) name;": the call made the type of a declarator.
                keep_token(true);
                int n = next();
                back();
                if (n == ';' || n == '=' || n == '[' || n == ',') {
                    flush_all_but_last();
                    d.has_type = true;
                    d.last_name = true;
                    return TAIL_GO_ON;
                }
                flush_items(PENDING.count - 1, -1);
                continue;
            }
            use_token();
            if (next() == '(')
                skip_group('(', ')');
            else
                back();
            continue;
        }
        default:
            if (junk(c) && !arrow) {
                flush_items(0, -1);
                return TAIL_JUNK;
            }
            break;
        }
        if (arrow && c != XC_WORD && R.role != XR_TYPEOF && R.role != XR_PARENS) {
            if (c > TOKEN_WORD_CODES)
                continue;
            continue;
        }
        if (R.role == XR_PARENS || R.role == XR_TYPEOF) {
            skip_parens_next();
            continue;
        }
        if (!R.cplusplus && names_only && !empty &&
            (R.role == XR_TYPE || R.role == XR_REGISTER || R.role == XR_STRUCT || R.role == XR_UNION ||
             R.role == XR_ENUM)) {
            if (knr_declarations()) {
                function_body(d, at, first_param);
                return TAIL_DONE;
            }
            flush_items(0, -1);
            return TAIL_DONE;
        }
        if (begins_declaration(R.role)) {
            back();
            flush_items(0, -1);
            d = decl(d.scope);
            return TAIL_RESTART;
        }
    }
}

// "(" not after a name: a declarator in parentheses ("(*fp)", "(*a[3])",
// "(name)"), whose name is noted, or something else, whose names are uses.
tail declarator_group(decl &d)
{
    long nested = 1;
    bool pointer = false;
    bool function = false;  // "(*f(int))": a function returning a pointer
    int found = -1;
    int c;
    for (;;) {
        c = next();
        if (ends_statement(c) || c == '{') {
            back();
            return TAIL_GO_ON;
        }
        if (c == '(') {
            if (found >= 0 && nested == PENDING.items[found].depth)
                function = true;
            nested++;
            continue;
        }
        if (c == ')') {
            if (--nested == 0)
                break;
            continue;
        }
        if (c == '*' || c == '&' || c == '^') {
            pointer = true;
        } else if (c == TOKEN_SYMBOL) {
            if (found < 0 && (pointer || token_peekc(0) == ')')) {
                item &it = keep_token(true);
                it.depth = nested;  // for the test of a parameter list after it
                it.qualified = d.qualify;
                found = PENDING.count - 1;
            } else {
                use_token();
            }
        }
    }
    if (found < 0)
        return TAIL_GO_ON;
    PENDING.items[found].depth = R.depth;
    if (function) {
        c = next();
        while (c == '(' || c == '[') {
            skip_group(c, c == '(' ? ')' : ']');
            c = next();
        }
        if (c == '{') {
            function_body(d, found, "");
            return TAIL_DONE;
        }
        back();
        d.named = -2;
        return TAIL_GO_ON;
    }
    d.named = found;
    c = next();
    if (c == '(' && !pointer)
        return function_tail(d, found);
    while (c == '(' || c == '[') {
        skip_group(c, c == '(' ? ')' : ']');
        c = next();
    }
    back();
    return TAIL_GO_ON;
}

// A name just read in a declaration: kept, with what follows it in C++
// (template arguments, "::").
void declaration_name(decl &d)
{
    item &it = keep_token(d.has_type);
    it.qualified = d.qualify;
    d.qualify = false;
    d.last_name = true;
    if (!R.cplusplus)
        return;
    int c = next();
    if (c == '<') {
        skip_angle(false);
        c = next();
        if (c != '(' && R.role != XR_SCOPE) {
            PENDING.items[PENDING.count - 1].type = true;
            d.has_type = true;
            d.last_name = false;
        }
    }
    if (R.role == XR_SCOPE) {
        // A qualifier: a use.
        flush_items(PENDING.count - 1, -1);
        d.qualify = true;
        d.last_name = false;
        return;
    }
    back();
}

// Whether C, the first character inside the "(" after a declarator's name
// (a type before it), can only begin an expression: a number, a literal, a
// minus or a not. ("*" and "&" begin declarators in parentheses as well:
// "MACRO T (*f(int))[N]".)
bool direct_initialiser(int c)
{
    return (c >= '0' && c <= '9') || c == '\'' || c == '"' || c == '-' || c == '!';
}

// One declaration (or what stands where one may), up to its ";" or the
// end of its body.
void declaration(scope_kind kind)
{
    decl d(kind);
    PENDING.count = 0;
    for (;;) {
        int c = next();
        R.boundary = false;
        bool was_name = d.last_name;
        d.last_name = false;
        if (at_end(c) || c == '}') {
            back();
            flush_items(0, -1);
            return;
        }
        switch (c) {
        case ';':
            end_declaration(d);
            return;
        case ',':
            end_declarator(d);
            continue;
        case '=':
            end_declarator(d);
            skip_initializer();
            continue;
        case '{':
            if (R.cplusplus && choose_name(d) >= 0 && (d.has_type || PENDING.count >= 2)) {
                end_declarator(d);  // a braced initialiser
                skip_group('{', '}');
                continue;
            }
            flush_items(0, -1);
            read_body();
            return;
        case ':': {
            // A label such as "signals:", or a bit-field's width.
            if (kind != SCOPE_CLASS) {
                d.junk = true;
                continue;
            }
            if (!d.has_type && PENDING.count <= 1) {
                flush_items(0, -1);
                d = decl(kind);
                continue;
            }
            end_declarator(d);
            for (c = next_in(INITIALIZER_SET); !ends_statement(c) && c != ','; c = next_in(INITIALIZER_SET))
                if (c == TOKEN_SYMBOL)
                    use_token();
            back();
            continue;
        }
        case '[':
            if (token_peekc(1) == '[') {
                skip_attribute();
                d.last_name = was_name;
                continue;
            }
            if (was_name && d.named < 0)
                d.named = PENDING.count - 1;
            skip_group('[', ']');
            continue;
        case '(': {
            tail t;
            if (was_name) {
                int at = PENDING.count - 1;
                const item &it = PENDING.items[at];
                // "int x __aligned(8)", "char s[] SEC(x)": an attribute
                // macro after the name.
                int names = 0;
                bool typed = false;
                for (int i = d.start; i < at; i++) {
                    const item &o = PENDING.items[i];
                    if (!o.type && !o.attr) {
                        names++;
                        typed |= o.after_type;
                    }
                }
                if ((it.attr && (typed || names >= 2)) || (d.named >= 0 && d.named < at)) {
                    flush_items(at, -1);
                    skip_group('(', ')');
                    continue;
                }
                int peek = token_peekc(0);
                if (R.cplusplus && (at > d.start || d.has_type) && direct_initialiser(peek)) {
                    // "T name(1);", "T name(-x);": a variable made by
                    // direct initialisation, not a function's parameters.
                    d.has_type = true;
                    d.named = at;
                    skip_group('(', ')');
                    continue;
                }
                if (peek == '*' || peek == '&' || peek == '^') {
                    // "type (*name)...": the name before was the type.
                    PENDING.items[at].type = true;
                    d.has_type = true;
                    t = declarator_group(d);
                } else {
                    t = function_tail(d, at);
                }
            } else {
                t = declarator_group(d);
            }
            if (t == TAIL_DONE)
                return;
            if (t == TAIL_NEXT) {
                d.first = false;
                d.named = -1;
                d.start = PENDING.count;
            }
            d.junk |= t == TAIL_JUNK;
            continue;
        }
        case '~':
            if (!R.cplusplus)
                continue;
            if (next() == TOKEN_SYMBOL) {
                char name[TOKEN_TEXT_SIZE];
                name[0] = '~';
                size_t length = strnlen(token_text, TOKEN_TEXT_SIZE - 2);
                std::memcpy(name + 1, token_text, length);
                name[length + 1] = '\0';
                item &it = keep_text(name, true);
                it.attr = false;
                it.qualified = d.qualify;
                d.qualify = false;
                d.last_name = true;
            } else {
                back();
            }
            continue;
        case TOKEN_SYMBOL:
            declaration_name(d);
            continue;
        default:
            if (junk(c)) {
                d.junk = true;
                continue;
            }
            break;
        }
        switch (R.role) {
        case XR_TYPE:
        case XR_TYPEOF:
            d.has_type = true;
            if (R.role == XR_TYPEOF)
                skip_parens_next();
            break;
        case XR_TYPEDEF:
            d.is_typedef = true;
            break;
        case XR_EXTERN:
            if (token_peekc(0) == '"') {
                // extern "C" { ... }: its declarations are at file level.
                if (next() == '{') {
                    flush_items(0, -1);
                    read_scope(SCOPE_NAMESPACE);
                    return;
                }
                back();
            } else {
                d.is_extern = true;
            }
            break;
        case XR_STRUCT:
        case XR_UNION:
        case XR_CLASS:
        case XR_ENUM:
        {
            bool declarator = false;
            if (aggregate(R.role, &declarator))
                d.has_body = true;
            d.has_type = true;
            d.last_name = declarator;
            R.boundary = false;
        }
            break;
        case XR_NAMESPACE:
            flush_items(0, -1);
            namespace_block();
            return;
        case XR_USING:
            flush_items(0, -1);
            using_declaration();
            return;
        case XR_TEMPLATE:
            if (next() == '<') {
                if (skip_angle(true))
                    d.last_name = true;
            } else {
                back();
            }
            break;
        case XR_OPERATOR:
            operator_name(d);
            break;
        case XR_FRIEND:
            d.is_friend = true;
            break;
        case XR_ACCESS:
            flush_items(0, -1);
            if (next() != ':')
                back();
            d = decl(kind);
            break;
        case XR_PARENS:
            skip_parens_next();
            d.last_name = was_name;
            break;
        case XR_P:
            // "f __P((int))": the parameter list of f.
            if (was_name && next() == '(') {
                tail t = function_tail(d, PENDING.count - 1);
                if (t == TAIL_DONE)
                    return;
                if (t == TAIL_NEXT) {
                    d.first = false;
                    d.named = -1;
                }
            } else {
                if (was_name)
                    back();
                skip_parens_next();
            }
            break;
        case XR_STATIC_ASSERT:
            skip_parens_next();
            break;
        case XR_STATEMENT:
        case XR_TRY:
        case XR_CATCH:
            flush_items(0, -1);
            skip_statement();
            return;
        case XR_SCOPE:
            if (was_name) {
                flush_items(PENDING.count - 1, -1);
            }
            d.qualify = true;
            break;
        default:
            break;
        }
    }
}

}  // namespace

void read_scope(scope_kind kind)
{
    long start = R.depth;
    for (;;) {
        R.boundary = true;
        int c = next();
        if (at_end(c)) {
            back();
            return;
        }
        if (c == '}') {
            if (kind != SCOPE_FILE && R.depth < start)
                return;
            if (R.depth < 0)
                R.depth = 0;
            continue;
        }
        back();
        declaration(kind);
    }
}

void read_body()
{
    long start = R.depth;
    for (;;) {
        R.boundary = true;
        int c = next_body();
        if (at_end(c)) {
            back();
            return;
        }
        if (c == '}') {
            if (R.depth < start)
                return;
        } else if (c == TOKEN_SYMBOL) {
            use_token();
        } else if (R.role == XR_STRUCT || R.role == XR_UNION || R.role == XR_CLASS || R.role == XR_ENUM) {
            // A type defined in the body, with its members; what it
            // declares are locals.
            bool declarator = false;
            aggregate(R.role, &declarator);
            flush_items(0, -1);
        } else if (R.role == XR_TYPEDEF || R.role == XR_USING) {
            // A type named in the body.
            back();
            declaration(SCOPE_BODY);
        }
    }
}

}  // namespace xp
