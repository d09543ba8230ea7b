// The Java parser: class and interface names and the methods declared
// directly in their bodies are definitions; calls, and the names of class
// heads, throws clauses, new and instanceof, are references; the rest are
// symbols. Under -x also constructors, enums with their constants and
// methods, and records with their compact constructors and methods.
#include "parser/java/java.h"

#include <climits>
#include <cstring>
#include <string>

#include "parser/options.h"
#include "parser/record.h"
#include "parser/shared/class_stack.h"
#include "util/dbop.h"
#include "util/diag.h"
#include "util/token.h"

using namespace java_kw;

namespace {

// "<", ">" and "!" come back only so that "=" can tell a comparison from an
// assignment; "@" starts an annotation; "]" may end the type of a class
// literal.
const char *const MAIN_SET = "{}=;<>!@]";
const char *const ANNOTATION_SET = "();";
// Among an enum's constants (-x), "(" and ")" come back too: what stands in
// a constant's arguments is code, not another constant.
const char *const CONSTANTS_SET = "{}=;<>!@]()";

struct java_parse {
    int target = TARGET_DEF;
    long level = 0;  // open braces
    class_stack classes;
    char pending_class_name[TOKEN_TEXT_SIZE] = {};
    bool in_class_head = false;  // between a class or interface name and its "{" or ";"
    bool after_throws = false;   // between throws and the next "{" or ";"
    bool after_assign = false;   // between "=" and the next ";"
    // -x: the class head being read is an enum's, whose body begins with its
    // constants; the level of that body while they are read (else -1), and
    // the depth of parentheses in a constant's arguments.
    bool pending_enum = false;
    long constants_level = -1;
    long constant_args = 0;
    std::string record_line;  // the line of a "record" that may be a name
};

java_parse P;

int next() { return token_next(P.constants_level == P.level ? CONSTANTS_SET : MAIN_SET, java_reserved_word); }

int trace_level() { return P.level > INT_MAX ? INT_MAX : static_cast<int>(P.level); }

void emit_name(int target, const char *name, long lineno, const char *image, tag_kind kind = KIND_NONE)
{
    debug_print(trace_level(), image);
    if (!opt_no_tags)
        put_tag(target, name, lineno, token_path, image, kind);
}

void emit_token(int target, tag_kind kind = KIND_NONE)
{
    emit_name(target, token_text, token_lineno, token_line != nullptr ? token_line : "", kind);
}

void emit_if(int target)
{
    if (wants(P.target, target))
        emit_token(target);
}

void emit_if_defined(int target)
{
    if (wants(P.target, target) && is_defined(token_text))
        emit_token(target);
}

// The very next character is "." (no blank before it).
bool dotted() { return token_peekc(1) == '.'; }

void class_head();

// -x: "enum E" and "record R(" begin class heads; "enum" and "record" are
// no keywords of the table, as older code may use them as names. True when
// the word just read was taken so.
bool extended_head()
{
    if (token_text[0] != 'e' && token_text[0] != 'r')
        return false;
    bool is_enum = std::strcmp(token_text, "enum") == 0;
    if (!is_enum && std::strcmp(token_text, "record") != 0)
        return false;
    int c = token_peekc(0);
    if (!(c == '_' || c == '$' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80))
        return false;
    if (!is_enum) {
        // A record's name comes with its components, or its type parameters.
        // Else "record" is a name (record instanceof R), followed by a word:
        // a symbol, or, in a class head or after throws, a type.
        long lineno = token_lineno;
        std::string &line = P.record_line;
        line.assign(token_line != nullptr ? token_line : "");
        bool head = next() == TOKEN_SYMBOL && (token_peekc(0) == '(' || token_peekc(0) == '<');
        token_pushback();
        if (!head) {
            bool type = P.in_class_head || P.after_throws;
            int kind = type ? TARGET_REF : TARGET_SYM;
            if (wants(P.target, kind) && (!type || is_defined("record")))
                emit_name(kind, "record", lineno, line.c_str());
            return true;
        }
    }
    class_head();
    P.pending_enum = is_enum;
    return true;
}

// -x: a name directly in an enum's body before its constants end: a
// constant, or a name in a constant's arguments.
void constant_name()
{
    if (P.constant_args == 0) {
        emit_if(TARGET_DEF);
        return;
    }
    if (P.target == TARGET_DEF)
        return;
    if (token_peekc(0) == '(')
        emit_if_defined(TARGET_REF);
    else
        emit_if(TARGET_SYM);
}

void name_token()
{
    if (opt_extended) {
        if (P.constants_level == P.level && !dotted()) {
            constant_name();
            return;
        }
        if (!dotted() && extended_head())
            return;
    }
    // A qualifier: package, class or object. What follows the "." is
    // a name, or a word (class, this, new) that must not start its rule.
    while (dotted()) {
        emit_if(TARGET_SYM);
        if (next() != TOKEN_SYMBOL)
            return;
    }
    if (P.in_class_head || P.after_throws) {
        emit_if_defined(TARGET_REF);
        return;
    }
    // Whether "(" follows is looked at only where the answer matters: a
    // method is declared directly in a class body, a call is made in a
    // body or an initialiser, a symbol is any name without "(".
    const class_entry &top = P.classes.top();
    if (P.target == TARGET_DEF) {
        if (P.level != top.level || P.after_assign)
            return;
        int after = token_peekc(0);
        if (after != '(' && !(opt_extended && after == '{'))
            return;
        // A constructor bears the class's name; under -x it is a definition,
        // and so is a record's compact constructor, "R {".
        bool constructor = std::strcmp(token_text, top.name) == 0;
        if (constructor ? opt_extended && (after == '(' || top.level > 0) : after == '(')
            emit_token(TARGET_DEF);
    } else {
        // A call stands in a body or an initialiser; -s looks at every name.
        bool call_place = P.level > top.level || P.after_assign;
        if (!call_place && !wants(P.target, TARGET_SYM))
            return;
        if (token_peekc(0) != '(')
            emit_if(TARGET_SYM);
        else if (call_place)
            emit_if_defined(TARGET_REF);
    }
}

// int.class, void.class, String[].class: the class after a primitive type
// or an array type starts no head.
void class_literal()
{
    if (!dotted())
        return;
    if (next() != KW_CLASS)
        token_pushback();
}

// After new or instanceof: the qualifiers, then the type's own name.
void type_name()
{
    while (next() == TOKEN_SYMBOL) {
        if (!dotted()) {
            emit_if_defined(TARGET_REF);
            return;
        }
        emit_if(TARGET_SYM);
    }
}

void class_head()
{
    int c = next();
    if (c != TOKEN_SYMBOL) {
        // A class literal written apart (int[] .class;), or a file cut
        // short: the token belongs to the code.
        token_pushback();
        return;
    }
    std::memcpy(P.pending_class_name, token_text, std::strlen(token_text) + 1);
    P.in_class_head = true;
    emit_if(TARGET_DEF);
}

// @Name or @Name(...): the name and its arguments are symbols; neither is
// a method, and an "=" among the arguments assigns nothing. @interface
// declares an annotation type and goes to the class-head rule.
void annotation()
{
    int c = next();
    while (c == TOKEN_SYMBOL && dotted()) {
        emit_if(TARGET_SYM);
        c = next();
    }
    if (c != TOKEN_SYMBOL) {
        token_pushback();
        return;
    }
    emit_if(TARGET_SYM);
    if (token_peekc(0) != '(')
        return;
    long depth = 0;
    while ((c = token_next(ANNOTATION_SET, java_reserved_word)) != TOKEN_EOF) {
        if (c == '(') {
            depth++;
        } else if (c == ')') {
            if (--depth == 0)
                return;
        } else if (c == ';') {
            // Unbalanced: the statement end is not the annotation's.
            token_pushback();
            return;
        } else if (c == TOKEN_SYMBOL) {
            emit_if(TARGET_SYM);
        }
    }
}

// The "=" of ==, !=, <= and >= compares; that of <<=, >>= and >>>=, like a
// lone "=", assigns. c is the token just read: "=", "!", "<" or ">".
void operator_char(int c)
{
    if (c == '<' || c == '>') {
        int run = 1;
        for (; token_peekc(1) == c; run++)
            next();
        if (run > 1)
            return;
    }
    if (token_peekc(1) == '=')
        next();
    else if (c == '=')
        P.after_assign = true;
}

void open_block()
{
    debug_print(trace_level(), "{");
    P.level++;
    if (P.in_class_head && !P.classes.push(P.pending_class_name, P.level))
        die("class stack over flow.[%s]", token_path);
    P.in_class_head = false;
    P.after_throws = false;
    if (P.pending_enum) {
        P.constants_level = P.level;
        P.constant_args = 0;
        P.pending_enum = false;
    }
}

void close_block()
{
    if (--P.level < 0) {
        warning("missing left '{' (at %ld).", token_lineno);
        P.level = 0;
    }
    P.classes.pop_closed(P.level);
    if (P.constants_level > P.level)
        P.constants_level = -1;
    debug_print(trace_level(), "}");
}

}  // namespace

void parse_java(const char *path)
{
    P.target = output_target();
    P.level = 0;
    P.classes.reset();
    P.pending_class_name[0] = '\0';
    P.in_class_head = P.after_throws = P.after_assign = false;
    P.pending_enum = false;
    P.constants_level = -1;
    P.constant_args = 0;

    if (!token_open(path)) {
        record_unopened(path);
        return;
    }

    int c;
    while ((c = next()) != TOKEN_EOF) {
        switch (c) {
        case TOKEN_SYMBOL:
            name_token();
            break;
        case KW_BOOLEAN:
        case KW_BYTE:
        case KW_CHAR:
        case KW_DOUBLE:
        case KW_FLOAT:
        case KW_INT:
        case KW_LONG:
        case KW_SHORT:
        case KW_VOID:
        case ']':
            class_literal();
            break;
        case KW_NEW:
        case KW_INSTANCEOF:
            type_name();
            break;
        case KW_CLASS:
        case KW_INTERFACE:
            class_head();
            break;
        case KW_THROWS:
            P.after_throws = true;
            break;
        case '{':
            open_block();
            break;
        case '}':
            close_block();
            break;
        case ';':
            P.after_assign = P.after_throws = P.in_class_head = false;
            if (P.constants_level == P.level && P.constant_args == 0)
                P.constants_level = -1;
            break;
        case '(':
            P.constant_args++;
            break;
        case ')':
            if (P.constant_args > 0)
                P.constant_args--;
            break;
        case '=':
        case '!':
        case '<':
        case '>':
            operator_char(c);
            break;
        case '@':
            annotation();
            break;
        default:
            break;
        }
    }
    token_close();
}
