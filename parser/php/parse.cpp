#include "parser/php/php.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "parser/options.h"
#include "parser/php/php.h"
#include "parser/record.h"
#include "util/dbop.h"
#include "util/diag.h"
#include "util/linetable.h"
#include "util/strbuf.h"
#include "util/token.h"

using namespace php_kw;

namespace {

// -x: the class bodies open around the scanner (anonymous ones too), by
// the brace depth inside each; deeper ones than this are not followed.
constexpr int CLASS_NESTING = 32;

struct php_parse {
    const char *path = nullptr;
    int target = TARGET_DEF;
    int pending = -1;    // a token handed back by a lookahead, or -1
    int enum_depth = 0;  // -x: the brace depth of the open enum's body, or 0
    // -x: a class head is read, whose "{" opens a class body.
    bool class_head = false;
    int classes = 0;
    int class_depth[CLASS_NESTING] = {};
    // -x: open "(", and whether they hold a constructor's parameters, where
    // a variable after a modifier is a property too.
    int parens = 0;
    bool constructor = false;
    bool modifier = false;
} P;

// Names copied out of the scanner's text, which the next token overwrites.
constexpr size_t NAME_MAX = 512;

// -x: the scanner is directly in a class body.
bool in_class_body() { return P.classes > 0 && P.class_depth[P.classes - 1] == php_brace_depth; }

int next_token()
{
    if (P.pending >= 0) {
        int code = P.pending;
        P.pending = -1;
        return code;
    }
    return php_lex();
}

// A token that breaks a lookahead pattern is read again by the main loop.
void hand_back(int code) { P.pending = code; }

// A record for name at line, when target is one of the run's.
void emit_at(int target, const char *name, long line, tag_kind kind = KIND_NONE)
{
    if (!wants(P.target, target) || opt_no_tags)
        return;
    std::string_view image = linetable_image(line);
    put_tag_n(target, name, line, P.path, image.data(), image.size(), kind);
}

// ... at the scanner's line.
void emit(int target, const char *name, tag_kind kind = KIND_NONE) { emit_at(target, name, php_lineno, kind); }

// A name in the code: a reference if the tag database defines it, else a
// symbol. Definition mode never asks the database.
void use_at(const char *name, long line)
{
    if (P.target == TARGET_DEF)
        return;
    emit_at(is_defined(name) ? TARGET_REF : TARGET_SYM, name, line);
}

void use(const char *name) { use_at(name, php_lineno); }

// The token after a reserved word: the name it introduces, emitted for
// target, or handed back. With any_word, a reserved word is a name too.
[[gnu::always_inline]] inline void name_after(int target, bool any_word = false, tag_kind kind = KIND_NONE)
{
    int code = next_token();
    if (code == PHP_IDENT || (any_word && code > TOKEN_WORD_CODES))
        emit(target, php_text, kind);
    else
        hand_back(code);
}

// -- -x -----------------------------------------------------------------

bool is_name(int code) { return code == PHP_IDENT || code > TOKEN_WORD_CODES; }

// "namespace" then A\B\C: the whole name, as written. "namespace\f" is a
// name relative to the current namespace, and "namespace {" the global one.
[[gnu::noinline]] void namespace_name()
{
    if (php_text_follower() == '\\')
        return;
    int code = next_token();
    if (code != PHP_IDENT) {
        hand_back(code);
        return;
    }
    char name[NAME_MAX];
    size_t len = 0;
    long line = 0;  // of the last part: a later token may stand on a later line
    for (;;) {
        line = php_lineno;
        size_t n = php_leng < NAME_MAX - 1 - len ? php_leng : NAME_MAX - 1 - len;
        std::memcpy(name + len, php_text, n);
        len += n;
        if (php_text_follower() != '\\' || len + 1 >= NAME_MAX - 1)
            break;
        code = next_token();
        if (!is_name(code)) {
            hand_back(code);
            break;
        }
        name[len++] = '\\';
    }
    name[len] = '\0';
    emit_at(TARGET_DEF, name, line, KIND_NAMESPACE);
}

// const [type] NAME = expression, NAME = expression ;  Each NAME is a
// definition; names in the expressions are used.
[[gnu::noinline]] void constants()
{
    php_punctuation(1);
    char name[NAME_MAX] = "";
    long line = 0;
    for (;;) {
        int code = next_token();
        if (is_name(code)) {
            // Of a type and a name, the name comes last.
            size_t n = php_leng < NAME_MAX - 1 ? php_leng : NAME_MAX - 1;
            std::memcpy(name, php_text, n);
            name[n] = '\0';
            line = php_lineno;
            continue;
        }
        if (code != '=' || name[0] == '\0') {
            hand_back(code);
            break;
        }
        emit_at(TARGET_DEF, name, line, KIND_CONSTANT);
        name[0] = '\0';
        int depth = 0;
        while ((code = next_token()) != PHP_EOF) {
            if (depth == 0 && (code == ',' || code == ';'))
                break;
            if (code == '(' || code == '[' || code == '{')
                depth++;
            else if (code == ')' || code == ']' || code == '}')
                depth--;
            else if (code == PHP_IDENT)
                use(php_text);
            if (depth < 0)
                break;
        }
        if (code != ',') {
            if (code == PHP_EOF || code == '}')
                hand_back(code);
            break;
        }
    }
    php_punctuation(0);
}

// Whether the identifier just read is lower (a word of ASCII letters), in
// any case.
bool ident_is(const char *lower, size_t n)
{
    if (php_leng != n)
        return false;
    for (size_t i = 0; i < n; i++)
        if ((php_text[i] | 0x20) != lower[i])
            return false;
    return true;
}

// The words of PHP 5 and later that declare a name; false for any other
// identifier, which the caller takes as a name in the code.
[[gnu::noinline]] bool declaration()
{
    const char *word = php_text;
    if (php_member)
        return false;
    if (ident_is("namespace", 9)) {
        namespace_name();
        return true;
    }
    if (ident_is("use", 3)) {
        // use function A\f; and use const A\C; import names: no definitions.
        use(word);
        int code = next_token();
        if (code != KW_FUNCTION && code != KW_CONST)
            hand_back(code);
        return true;
    }
    bool is_enum = ident_is("enum", 4);
    tag_kind kind = is_enum ? KIND_ENUM : ident_is("trait", 5) ? KIND_TRAIT : KIND_INTERFACE;
    if (!is_enum && kind != KIND_TRAIT && !ident_is("interface", 9))
        return false;
    // Not a declaration unless a name follows: then the word is a name like
    // any other (kept, since the next token replaces the scanner's text).
    char kept[16];
    std::strcpy(kept, word);
    long line = php_lineno;
    int code = next_token();
    if (code != PHP_IDENT) {
        use_at(kept, line);
        hand_back(code);
        return true;
    }
    emit(TARGET_DEF, php_text, kind);
    if (is_enum)
        P.enum_depth = php_brace_depth + 1;
    P.class_head = true;
    return true;
}

// define ( "NAME"
void define_constant()
{
    int code = next_token();
    if (code == '(') {
        code = next_token();
        if (code == PHP_STRING) {
            emit(TARGET_DEF, strbuf_value(php_string), KIND_CONSTANT);
            return;
        }
    }
    hand_back(code);
}

// -x: whether the variable just read declares a property: directly in a
// class body (var $a; public static ?int $b = 1, $c;), or as a constructor's
// parameter after a modifier (promoted: private int $d). Its name is then a
// definition, without "$".
[[gnu::noinline]] bool property()
{
    if (P.parens == 0 ? !in_class_body() : !(P.constructor && P.modifier))
        return false;
    P.modifier = false;
    emit(TARGET_DEF, php_text, KIND_PROPERTY);
    return true;
}

// -x: a variable after "::" names a static property: a name in the code.
[[gnu::noinline]] bool static_property()
{
    if (!php_member)
        return false;
    use(php_text);
    return true;
}

void variable()
{
    // Only symbols come of a variable: elsewhere the tokens it could take
    // ([ 'key' ]) would be passed over by the main loop just the same.
    if (!wants(P.target, TARGET_SYM))
        return;
    int word = php_word_code(php_text, static_cast<int>(php_leng));
    if (word > 1000 && word <= TOKEN_WORD_CODES) {
        emit(TARGET_SYM, php_text);
        // [ 'key' ]: the key is a symbol unless it holds a variable.
        int code = next_token();
        if (code == '[') {
            code = next_token();
            if (code == PHP_STRING) {
                long line = php_lineno;  // where the key ends
                code = next_token();
                if (code == ']') {
                    const char *key = strbuf_value(php_string);
                    if (std::strchr(key, '$') == nullptr)
                        emit_at(TARGET_SYM, key, line);
                    return;
                }
            }
        }
        hand_back(code);
        return;
    }
    if (std::strcmp(php_text, "this") != 0)
        emit(TARGET_SYM, php_text);
}

// "$" then "{": every name up to the next "}" is used.
void dollar()
{
    int code = next_token();
    if (code == '{') {
        while ((code = next_token()) != '}' && code != PHP_EOF)
            if (code == PHP_IDENT)
                use(php_text);
    }
    // Anything else after "$" goes (as in $$name), but the end of input
    // still ends the file.
    if (code == PHP_EOF)
        hand_back(code);
}

// -x: function NAME, a function's or a method's; a constructor's
// parameters may declare properties.
[[gnu::noinline]] void function_name()
{
    int code = next_token();
    if (code != PHP_IDENT && code <= TOKEN_WORD_CODES) {
        hand_back(code);
        return;
    }
    bool method = in_class_body();
    emit(TARGET_DEF, php_text, method ? KIND_METHOD : KIND_FUNCTION);
    P.constructor = method && P.parens == 0 && php_leng == 11 && strncasecmp(php_text, "__construct", 11) == 0;
}

// -x: in a constructor's parameters, a visibility or readonly makes the
// next variable a property.
[[gnu::noinline]] void constructor_modifier()
{
    if (P.parens == 1 && (ident_is("public", 6) || ident_is("private", 7) || ident_is("protected", 9) ||
                          ident_is("readonly", 8)))
        P.modifier = true;
}

// -x: the other tokens that begin a declaration or end one's scope.
[[gnu::noinline]] void extended_token(int code)
{
    switch (code) {
    case KW_CONST:
        if (!php_member)
            constants();
        break;
    case KW_CASE:
        // An enum's cases are its constants.
        if (P.enum_depth > 0 && php_brace_depth == P.enum_depth && !php_member)
            name_after(TARGET_DEF, true, KIND_ENUMERATOR);
        break;
    case '{':
        if (P.class_head && P.classes < CLASS_NESTING)
            P.class_depth[P.classes++] = php_brace_depth;
        P.class_head = false;
        P.parens = 0;
        break;
    case '}':
        if (php_brace_depth < P.enum_depth)
            P.enum_depth = 0;
        if (P.classes > 0 && php_brace_depth < P.class_depth[P.classes - 1])
            P.classes--;
        P.parens = 0;
        break;
    case '(':
        P.parens++;
        break;
    case ')':
        if (P.parens > 0 && --P.parens == 0)
            P.constructor = false;
        break;
    default:
        break;
    }
}

// The main loop, X for -x: the classic one is the instance without it.
template <bool X>
void parse_tokens()
{
    for (;;) {
        int code = next_token();
        switch (code) {
        case PHP_EOF:
            return;
        case PHP_IDENT:
            if constexpr (X) {
                // Only words of 3, 4, 5 or 9 letters declare names.
                if (php_leng <= 9 && (0x238u >> php_leng & 1) && declaration())
                    break;
                if (P.constructor && !php_member)
                    constructor_modifier();
            }
            use(php_text);
            break;
        case PHP_VARIABLE:
            if constexpr (X) {
                if ((P.classes > 0 && property()) || static_property())
                    break;
            }
            variable();
            break;
        case PHP_DOLLAR:
            dollar();
            break;
        case KW_FUNCTION:
        case KW_CFUNCTION:
        case KW_OLD_FUNCTION:
            // Under -x a method may take a reserved word's name (function list()).
            if (php_member)
                break;
            if constexpr (X)
                function_name();
            else
                name_after(TARGET_DEF);
            break;
        case KW_CLASS:
            if (php_member)
                break;
            if constexpr (X) {
                // new class { ... } too opens a class body.
                P.class_head = true;
            }
            name_after(TARGET_DEF, false, KIND_CLASS);
            break;
        case KW_NEW:
            if (!php_member)
                name_after(TARGET_REF);
            break;
        case KW_DEFINE:
            if (!php_member)
                define_constant();
            break;
        default:
            if constexpr (X) {
                if (code == KW_CONST || code == KW_CASE || code == '{' || code == '}' || code == '(' || code == ')')
                    extended_token(code);
            }
            break;
        }
    }
}

}  // namespace

void parse_php(const char *path)
{
    P = php_parse{};
    P.path = path;
    P.target = output_target();
    php_brace_depth = 0;
    if (linetable_open(path) == -1) {
        record_unopened(path);
        return;
    }
    php_string = strbuf_open(0);
    php_restart();
    if (opt_extended)
        parse_tokens<true>();
    else
        parse_tokens<false>();
    if (php_comment_open)
        warning("unexpected end of comment. [+%ld %s]", php_lineno, path);
    linetable_close();
    strbuf_close(php_string);
    php_string = nullptr;
}
