// The Java parser: class and interface names and the methods declared
// directly in their bodies are definitions; calls, and the names of class
// heads, throws clauses, new and instanceof, are references; the rest are
// symbols. Under -x also constructors, enums with their constants and
// methods, records with their compact constructors and methods, fields and
// the package; every other name is then a reference when the tag database
// defines it, else a symbol.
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
// Under -x "(", ")" and "," come back too: a name in parentheses directly
// in a class body is a parameter or a constant's argument, not a field, and
// a "," there begins another declarator.
const char *const EXTENDED_SET = "{}=;<>!@](),";

struct java_parse {
    int target = TARGET_DEF;
    long level = 0;  // open braces
    class_stack classes;
    char pending_class_name[TOKEN_TEXT_SIZE] = {};
    bool in_class_head = false;  // between a class or interface name and its "{" or ";"
    bool after_throws = false;   // between throws and the next "{" or ";"
    bool after_assign = false;   // between "=" and the next ";"
    // -x: the kind of the class head being read; an enum's body begins
    // with its constants, and the level of that body while they are read
    // (else -1).
    tag_kind pending_kind = KIND_CLASS;
    long constants_level = -1;
    // -x, directly in a class body: the open "(" and "<" (type arguments),
    // and the token before the current one.
    long parens = 0;
    long angles = 0;
    int last = 0;
    std::string record_line;  // the line of a "record" that may be a name
    // -x: a name directly in a class body kept while the tokens after it
    // tell a field's name (int a[];, int a /* c */ = 1;) from a type (Foo[]
    // a;): array_pending after "[", up to its "]".
    bool array_pending = false;
    long array_line = 0;
    std::string array_name;
    std::string array_image;
};

java_parse P;

// The extended set matters directly in a class body only: deeper, in the
// bodies, the fewer tokens the faster.
int next()
{
    bool body = opt_extended && P.level == P.classes.top().level;
    return token_next(body ? EXTENDED_SET : MAIN_SET, java_reserved_word);
}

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

void emit_if(int target, tag_kind kind = KIND_NONE)
{
    if (wants(P.target, target))
        emit_token(target, kind);
}

void emit_if_defined(int target)
{
    if (wants(P.target, target) && is_defined(token_text))
        emit_token(target);
}

// The very next character is "." (no blank before it).
bool dotted() { return token_peekc(1) == '.'; }

// -x: a name in the code, not where it is declared: a reference when the
// tag database defines it, else a symbol.
void use_name(const char *name, long lineno, const char *image)
{
    if (P.target == TARGET_DEF)
        return;
    int target = is_defined(name) ? TARGET_REF : TARGET_SYM;
    if (wants(P.target, target))
        emit_name(target, name, lineno, image);
}

void use_token()
{
    if (P.target != TARGET_DEF)
        use_name(token_text, token_lineno, token_line != nullptr ? token_line : "");
}

// A name that is no declaration: a symbol, or under -x a reference when
// defined.
void other_name()
{
    if (opt_extended)
        use_token();
    else
        emit_if(TARGET_SYM);
}

void class_head(tag_kind kind);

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
            use_name("record", lineno, line.c_str());
            return true;
        }
    }
    class_head(is_enum ? KIND_ENUM : KIND_RECORD);
    return true;
}

// -x: a name directly in an enum's body before its constants end: a
// constant, or a name in a constant's arguments.
void constant_name()
{
    if (P.parens == 0)
        emit_if(TARGET_DEF, KIND_ENUMERATOR);
    else
        use_token();
}

// -x: package a.b.c; is one definition, the whole dotted name.
void package_name()
{
    if (next() != TOKEN_SYMBOL) {
        token_pushback();
        return;
    }
    long lineno = token_lineno;
    std::string &line = P.record_line;
    line.assign(token_line != nullptr ? token_line : "");
    char name[TOKEN_TEXT_SIZE];
    size_t len = 0;
    for (;;) {
        size_t n = std::strlen(token_text);
        if (n > sizeof name - 1 - len)
            n = sizeof name - 1 - len;
        std::memcpy(name + len, token_text, n);
        len += n;
        if (!dotted() || len + 1 >= sizeof name - 1)
            break;
        if (next() != TOKEN_SYMBOL) {
            token_pushback();
            break;
        }
        name[len++] = '.';
    }
    name[len] = '\0';
    if (P.target == TARGET_DEF)
        emit_name(TARGET_DEF, name, lineno, line.c_str(), KIND_PACKAGE);
}

// -x: a comment after the name just read, directly in a class body: the
// token after it tells a field's name from a type. Takes the name either way.
void field_name_after_comment()
{
    P.array_name.assign(token_text);
    P.array_line = token_lineno;
    P.array_image.assign(token_line != nullptr ? token_line : "");
    int c = next();
    token_pushback();
    if (c != '=' && c != ';' && c != ',')
        use_name(P.array_name.c_str(), P.array_line, P.array_image.c_str());
    else if (P.target == TARGET_DEF)
        emit_name(TARGET_DEF, P.array_name.c_str(), P.array_line, P.array_image.c_str(), KIND_FIELD);
}

// -x: whether the name just read, directly in a class body, declares a
// field: it follows a type and "=", ";" or "," follow it. A "[" may follow
// a field's name or an array type: the "]" tells (array_close).
bool field_name()
{
    int after = token_peekc(0);
    if (after == '/') {
        field_name_after_comment();
        return true;
    }
    if (after == '=' || after == ';' || after == ',') {
        emit_if(TARGET_DEF, KIND_FIELD);
        return true;
    }
    if (after != '[')
        return false;
    P.array_pending = true;
    P.array_name.assign(token_text);
    P.array_line = token_lineno;
    P.array_image.assign(token_line != nullptr ? token_line : "");
    return true;
}

// -x: a "]" after the name of array_pending.
void array_close()
{
    int after = token_peekc(0);
    if (after == '[')
        return;
    P.array_pending = false;
    if (after == '=' || after == ';' || after == ',') {
        if (P.target == TARGET_DEF)
            emit_name(TARGET_DEF, P.array_name.c_str(), P.array_line, P.array_image.c_str(), KIND_FIELD);
    } else {
        use_name(P.array_name.c_str(), P.array_line, P.array_image.c_str());
    }
}

// -x: the rules of name_token, where every name that declares nothing is a
// reference or a symbol.
void extended_name()
{
    if (P.constants_level == P.level && !dotted()) {
        constant_name();
        return;
    }
    if (!dotted() && extended_head())
        return;
    while (dotted()) {
        use_token();
        if (next() != TOKEN_SYMBOL)
            return;
    }
    const class_entry &top = P.classes.top();
    if (P.in_class_head || P.after_throws || P.level != top.level) {
        use_token();
        return;
    }
    if (!P.after_assign) {
        int after = token_peekc(0);
        bool constructor = std::strcmp(token_text, top.name) == 0;
        if (constructor ? after == '(' || (after == '{' && top.level > 0) : after == '(') {
            emit_if(TARGET_DEF, KIND_METHOD);
            return;
        }
        if (top.level > 0 && P.parens == 0 && P.angles == 0 && field_name())
            return;
    }
    use_token();
}

void name_token()
{
    if (opt_extended) {
        extended_name();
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
            if (opt_extended)
                use_token();
            else
                emit_if_defined(TARGET_REF);
            return;
        }
        other_name();
    }
}

void class_head(tag_kind kind)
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
    P.pending_kind = kind;
    emit_if(TARGET_DEF, kind);
}

// @Name or @Name(...): the name and its arguments are symbols; neither is
// a method, and an "=" among the arguments assigns nothing. @interface
// declares an annotation type and goes to the class-head rule.
void annotation()
{
    int c = next();
    while (c == TOKEN_SYMBOL && dotted()) {
        other_name();
        c = next();
    }
    if (c != TOKEN_SYMBOL) {
        token_pushback();
        return;
    }
    other_name();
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
            other_name();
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
        // -x: directly in a class body, out of initialisers, "<" and ">"
        // enclose type arguments.
        if (opt_extended && P.level == P.classes.top().level && !P.after_assign) {
            P.angles += c == '<' ? run : -run;
            if (P.angles < 0)
                P.angles = 0;
        }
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
    if (P.in_class_head) {
        if (!P.classes.push(P.pending_class_name, P.level))
            die("class stack over flow.[%s]", token_path);
        if (P.pending_kind == KIND_ENUM)
            P.constants_level = P.level;
        P.parens = P.angles = 0;
    }
    P.in_class_head = false;
    P.after_throws = false;
    P.array_pending = false;
}

void close_block()
{
    if (--P.level < 0) {
        warning("missing left '{' (at %ld).", token_lineno);
        P.level = 0;
    }
    int count = P.classes.count;
    P.classes.pop_closed(P.level);
    if (P.classes.count != count)
        P.parens = P.angles = 0;
    if (P.constants_level > P.level)
        P.constants_level = -1;
    P.array_pending = false;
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
    P.pending_kind = KIND_CLASS;
    P.constants_level = -1;
    P.parens = P.angles = 0;
    P.last = 0;
    P.array_pending = false;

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
            if (P.array_pending)
                array_close();
            break;
        case KW_NEW:
        case KW_INSTANCEOF:
            type_name();
            break;
        case KW_CLASS:
            class_head(KIND_CLASS);
            break;
        case KW_INTERFACE:
            class_head(KIND_INTERFACE);
            break;
        case KW_PACKAGE:
            if (opt_extended && P.level == 0)
                package_name();
            break;
        case KW_DEFAULT:
            // -x: an annotation element's default value is no declaration.
            if (opt_extended && P.last == ')' && P.level == P.classes.top().level)
                P.after_assign = true;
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
            if (P.level == P.classes.top().level) {
                if (P.constants_level == P.level && P.parens == 0)
                    P.constants_level = -1;
                P.parens = P.angles = 0;
                P.array_pending = false;
            }
            break;
        // "(", ")" and "," come under -x only.
        case '(':
            if (P.level == P.classes.top().level)
                P.parens++;
            break;
        case ')':
            if (P.level == P.classes.top().level && P.parens > 0)
                P.parens--;
            break;
        case ',':
            // Another declarator: its name is no longer in the last one's
            // initialiser.
            if (P.level == P.classes.top().level && P.parens == 0 && P.constants_level != P.level)
                P.after_assign = false;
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
        P.last = c;
    }
    token_close();
}
