#include "parser/php/php.h"

#include <cstdio>
#include <cstring>

#include "parser/record.h"
#include "util/diag.h"
#include "parser/php/php.h"
#include "util/dbop.h"
#include "util/linetable.h"
#include "util/strbuf.h"
#include "util/token.h"

using namespace php_kw;

namespace {

struct php_parse {
    const char *path = nullptr;
    int target = TARGET_DEF;
    int pending = -1;  // a token handed back by a lookahead, or -1
} P;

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
void hand_back(int code)
{
    P.pending = code;
}

// A record for name at line, when target is the run's.
void emit_at(int target, const char *name, long line)
{
    if (target != P.target || opt_no_tags)
        return;
    put_tag_head(name, line, P.path);
    linetable_print(stdout, line);
}

// ... at the scanner's line.
void emit(int target, const char *name)
{
    emit_at(target, name, php_lineno);
}

// A name in the code: a reference if the tag database defines it, else a
// symbol. Definition mode never asks the database.
void use(const char *name)
{
    if (P.target == TARGET_DEF)
        return;
    emit(is_defined(name) ? TARGET_REF : TARGET_SYM, name);
}

// The token after a reserved word: the name it introduces, emitted for
// target, or handed back.
void name_after(int target)
{
    int code = next_token();
    if (code == PHP_IDENT)
        emit(target, php_text);
    else
        hand_back(code);
}

// define ( "NAME"
void define_constant()
{
    int code = next_token();
    if (code == '(') {
        code = next_token();
        if (code == PHP_STRING) {
            emit(TARGET_DEF, strbuf_value(php_string));
            return;
        }
    }
    hand_back(code);
}

void variable()
{
    // Only symbols come of a variable: elsewhere the tokens it could take
    // ([ 'key' ]) would be passed over by the main loop just the same.
    if (P.target != TARGET_SYM)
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

}  // namespace

void parse_php(const char *path)
{
    P = php_parse{};
    P.path = path;
    P.target = output_target();
    php_brace_depth = 0;
    php_string = strbuf_open(0);
    if (linetable_open(path) == -1)
        die("'%s' cannot open.", path);
    php_restart();
    for (;;) {
        int code = next_token();
        switch (code) {
        case PHP_EOF:
            if (php_comment_open)
                warning("unexpected end of comment. [+%ld %s]", php_lineno, path);
            linetable_close();
            strbuf_close(php_string);
            php_string = nullptr;
            return;
        case PHP_IDENT:
            use(php_text);
            break;
        case PHP_VARIABLE:
            variable();
            break;
        case PHP_DOLLAR:
            dollar();
            break;
        case KW_FUNCTION:
        case KW_CFUNCTION:
        case KW_OLD_FUNCTION:
        case KW_CLASS:
            if (!php_member)
                name_after(TARGET_DEF);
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
            break;
        }
    }
}
