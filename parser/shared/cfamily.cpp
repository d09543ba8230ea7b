// Conditional tracking, the typedef scan and the attribute group reader of
// the C and C++ parsers, over the state and word table of the parser that
// calls them.
#include "parser/shared/cfamily.h"

#include <cstring>

#include "parser/record.h"
#include "util/dbop.h"
#include "util/strbuf.h"

namespace {

// Sets handed to token_next by the scans below; each lists the punctuation its scan branches on.
const char *const PAREN_SET = "()";
const char *const TYPEDEF_FIRST_SET = "{}(),;";
const char *const DECLARATOR_SET = "(),;";
const char *const AGGREGATE_SET = "{},;";

bool defined() { return is_defined(token_text) != 0; }

bool is_one_of(int c, const int (&codes)[3]) { return c == codes[0] || c == codes[1] || c == codes[2]; }

// The working state of one typedef scan.
struct typedef_scan {
    // The block level at which the typedef began: a name read at this level is a candidate typedef
    // name, and only a ';' at this level ends the declarator.
    long typedef_level;
    char typedef_name[TOKEN_TEXT_SIZE];
    long name_lineno;
    // The image of the line the name was read on, so that a record with
    // that line's number carries that line's text. Kept for the whole run.
    strbuf *name_line;
    // The line number whose image name_line holds; it is -1 at the start of each scan so that the
    // first store copies its line.
    long name_line_lineno;
};

// One line buffer shared by every typedef scan, opened on the first scan and reset at the start of
// each.
strbuf *typedef_line_buffer;

// Keeps the current token as the candidate name. The line image is copied only when the line
// number changed, so names on one line share one copy, and a record made later still shows the
// name's line after the scanner has moved on.
void typedef_store(typedef_scan &ts)
{
    std::memcpy(ts.typedef_name, token_text, std::strlen(token_text) + 1);
    ts.name_lineno = token_lineno;
    if (ts.name_line_lineno != token_lineno) {
        strbuf_reset(ts.name_line);
        strbuf_puts(ts.name_line, token_line ? token_line : "");
        ts.name_line_lineno = token_lineno;
    }
}

void emit_stored(const cfamily_parse &p, int target, const typedef_scan &ts)
{
    cfamily_emit(p, target, ts.typedef_name, ts.name_lineno, strbuf_value(ts.name_line));
}

// Reads up to the ";" at the typedef's level (or the end of the input).
void typedef_declarator(cfamily_parse &p, typedef_scan &ts)
{
    // For "typedef int a, b;": a is stored, the ',' records it as a definition with the comma's
    // line and clears it, b is stored, and the ';' records b and ends the loop. A second name at
    // the typedef level before any ',' or ';' turns the stored one into a symbol. Clearing first
    // drops any member name that typedef_aggregate stored inside a body.
    ts.typedef_name[0] = '\0';
    int c;
    for (;;) {
        c = token_next(DECLARATOR_SET, p.lang->reserved);
        if (c == TOKEN_EOF)
            break;
        if (pp_is_conditional(c)) {
            cfamily_cond_directive(p, c, p.target);
        } else if (c == '(') {
            p.level++;
        } else if (c == ')') {
            p.level--;
        } else if (c == TOKEN_SYMBOL) {
            if (p.level <= ts.typedef_level) {
                if (ts.typedef_name[0] != '\0' && wants(p.target, TARGET_SYM))
                    emit_stored(p, TARGET_SYM, ts);
                typedef_store(ts);
            } else if (wants(p.target, TARGET_SYM)) {
                cfamily_emit_token(p, TARGET_SYM);
            }
        } else if ((c == ',' || c == ';') && ts.typedef_name[0] != '\0') {
            if (p.target == TARGET_DEF)
                cfamily_emit(p, TARGET_DEF, ts.typedef_name, token_lineno, token_line);  // the line of the "," or ";"
            ts.typedef_name[0] = '\0';
        }
        if (p.level == ts.typedef_level && c == ';')
            break;
    }
    // A stop by EOF, or with the level not back at typedef_level, only warns; the level is left as
    // it is.
    if (c == TOKEN_EOF)
        WARN_AT("unexpected eof. [+%ld %s]");
    else if (p.level != ts.typedef_level)
        warning("() block unmatched. (last at level %ld.)[+%ld %s]", p.level, token_lineno, token_path);
}

// For "typedef struct s t;": s is reported as a symbol, t is stored in DEF mode, and the ';' at
// the typedef level records t. For "typedef struct { ... } t;" the '}' that returns to the typedef
// level hands the rest to typedef_declarator.
void typedef_aggregate(cfamily_parse &p, typedef_scan &ts, int keyword)
{
    token_reserved_fn reserved = p.lang->reserved;
    int c = token_next(AGGREGATE_SET, reserved);
    if (c == TOKEN_SYMBOL) {
        if (wants(p.target, TARGET_SYM))
            cfamily_emit_token(p, TARGET_SYM);
        c = token_next(AGGREGATE_SET, reserved);
    }
    for (;; c = token_next(AGGREGATE_SET, reserved)) {
        if (c == TOKEN_EOF) {
            // Only a run that warns stops here; one that does not still
            // takes the declarator.
            if (opt_warning) {
                warning("unexpected eof. [+%ld %s]", token_lineno, token_path);
                return;
            }
            typedef_declarator(p, ts);
            return;
        }
        if (pp_is_conditional(c)) {
            cfamily_cond_directive(p, c, p.target);
        } else if (c == ';') {
            if (p.level == ts.typedef_level) {
                if (p.target == TARGET_DEF && ts.typedef_name[0] != '\0')
                    emit_stored(p, TARGET_DEF, ts);
                return;
            }
        } else if (c == '{') {
            p.level++;
        } else if (c == '}') {
            if (--p.level == ts.typedef_level) {
                typedef_declarator(p, ts);
                return;
            }
        } else if (c == TOKEN_SYMBOL) {
            // Enum members inside the body are definitions; a name at the typedef level of an enum
            // is recorded only as a symbol.
            if (keyword == p.lang->kw_enum) {
                if (p.target == TARGET_DEF && p.level > ts.typedef_level)
                    cfamily_emit_token(p, TARGET_DEF);
                else if (wants(p.target, TARGET_SYM) && p.level == ts.typedef_level)
                    cfamily_emit_token(p, TARGET_SYM);
            } else if (p.target == TARGET_DEF) {
                // In DEF mode every other name is stored as a candidate. One stored inside the
                // body is cleared when typedef_declarator starts, so only a name stored at the
                // typedef level reaches the ';' record.
                typedef_store(ts);
            } else {
                // A defined member name inside the body is a reference when references are wanted.
                // An undefined name, at any level, is a symbol when symbols are wanted. A defined
                // name at the typedef level gives nothing.
                bool ref = wants(p.target, TARGET_REF) && p.level > ts.typedef_level;
                if (ref || wants(p.target, TARGET_SYM)) {
                    int kind = defined() ? TARGET_REF : TARGET_SYM;
                    if (kind == TARGET_SYM ? wants(p.target, TARGET_SYM) : ref)
                        cfamily_emit_token(p, kind);
                }
            }
        }
    }
}

}  // namespace

// A null image becomes an empty string, so the trace and the record always get text. The trace is
// printed even under -n, which suppresses only put_tag.
void cfamily_emit_at(int target, long level, const char *name, long lineno, const char *image, tag_kind kind)
{
    if (image == nullptr)
        image = "";
    debug_print(cfamily_trace_level(level), image);
    if (!opt_no_tags)
        put_tag(target, name, lineno, token_path, image, kind);
}

void cfamily_report_use(const cfamily_parse &p, int targets)
{
    if (targets == TARGET_DEF)
        return;
    int kind = defined() ? TARGET_REF : TARGET_SYM;
    if (wants(targets, kind))
        cfamily_emit_token(p, kind);
}

void cfamily_plain_name(const cfamily_parse &p)
{
    if (opt_define)
        cfamily_report_use(p, p.target);
    else if (wants(p.target, TARGET_SYM))
        cfamily_emit_token(p, TARGET_SYM);
}

// A name is a reference only when it reads like a type and is defined. A defined "size_t" gives a
// reference; a defined "count" gives a symbol.
void cfamily_param_name(const cfamily_parse &p)
{
    if (p.target == TARGET_DEF)
        return;
    int kind = looks_like_type(token_text) && defined() ? TARGET_REF : TARGET_SYM;
    if (wants(p.target, kind))
        cfamily_emit_token(p, kind);
}

void cfamily_cond_directive(cfamily_parse &p, int code, int target)
{
    token_reserved_fn reserved = p.lang->reserved;
    // Opening a group pushes a frame, so the first group uses frame 1 and frame 0 stays the base.
    // The check dies at depth 100, which allows 99 nested groups.
    if (code == PP_IF || code == PP_IFDEF || code == PP_IFNDEF) {
        debug_print(p.cond_depth, "#if");
        if (++p.cond_depth >= COND_STACK_SIZE)
            die("#if %sstack over flow. [%s]", p.lang->cond_stack_word, token_path);
        cond_frame &f = p.cond_stack[p.cond_depth];
        f.level_at_if = p.level;
        f.level_after_first = -1;
        f.first_dead = 0;
        // The first branch counts as dead when token_peekc reports '0' or the next word is notdef.
        // Any other token is pushed back so that the loop at the end reports it.
        if (token_peekc(0) == '0') {
            f.first_dead = 1;
        } else {
            int c = token_next(nullptr, reserved);
            if (c == TOKEN_SYMBOL && std::strcmp(token_text, "notdef") == 0)
                f.first_dead = 1;
            else
                token_pushback();
        }
    } else if (code == PP_ELSE || code == PP_ELIF) {
        // Each later branch restarts from the #if's level; the first branch's end level is kept
        // for #endif. Example: "#if A" at 0, "{" gives 1, "#else" saves 1 and resets to 0, "{"
        // gives 1 again, "#endif" finds them equal and leaves 1.
        debug_print(p.cond_depth - 1, "#else");
        cond_frame &f = p.cond_stack[p.cond_depth];
        if (f.level_after_first == -1)
            f.level_after_first = p.level;
        else if (f.level_after_first != p.level)
            WARN_AT("uneven level. [+%ld %s]");
        p.level = f.level_at_if;
        f.first_dead = 0;
    } else if (code == PP_ENDIF) {
        bool unmatched = false;
        // An #endif with no open group clamps the depth at 0 and only warns.
        if (--p.cond_depth < 0) {
            p.cond_depth = 0;
            unmatched = true;
        }
        debug_print(p.cond_depth, "#endif");
        if (unmatched) {
            WARN_AT("#if block unmatched. reseted. [+%ld %s]");
        } else {
            // The frame just closed sits above the new depth. A group whose only branch was dead
            // has its brace changes discarded; otherwise the level from the end of the first
            // branch wins.
            const cond_frame &f = p.cond_stack[p.cond_depth + 1];
            if (f.first_dead) {
                p.level = f.level_at_if;
            } else if (f.level_after_first != -1) {
                if (f.level_after_first != p.level)
                    WARN_AT("uneven level. [+%ld %s]");
                p.level = f.level_after_first;
            }
        }
    }

    int c;
    // The rest of the directive line is read as names: "defined" is skipped, and a DEF-only target
    // records none. A name is a reference only under -d when it is defined.
    while ((c = token_next(nullptr, reserved)) != TOKEN_EOF && c != TOKEN_NEWLINE) {
        if (c != TOKEN_SYMBOL || std::strcmp(token_text, "defined") == 0)
            continue;
        if (target == TARGET_DEF)
            continue;
        int kind = opt_define && is_defined(token_text) ? TARGET_REF : TARGET_SYM;
        if (wants(target, kind))
            cfamily_emit_token(p, kind);
    }
}

void cfamily_skip_parens(const cfamily_parse &p, int target)
{
    // Stops when the depth is back at 0; for "((packed))" the depths run 1, 2, 2, 1, 0. A name
    // read before any '(' is reported and ends the scan at once.
    long depth = 0;
    int c;
    while ((c = token_next(PAREN_SET, p.lang->reserved)) != TOKEN_EOF) {
        if (c == '(') {
            if (++depth == 0)
                break;
            continue;
        }
        if (c == ')') {
            depth--;
        } else if (c == TOKEN_SYMBOL) {
            cfamily_report_use(p, target);
        }
        if (depth == 0)
            break;
    }
}

void cfamily_typedef_scan(cfamily_parse &p)
{
    // The shared line buffer is opened once and reused by every later scan.
    if (typedef_line_buffer == nullptr)
        typedef_line_buffer = strbuf_open(0);
    typedef_scan ts;
    ts.typedef_level = p.level;
    ts.typedef_name[0] = '\0';
    ts.name_lineno = 0;
    ts.name_line = typedef_line_buffer;
    ts.name_line_lineno = -1;
    strbuf_reset(ts.name_line);

    int c;
    do
        c = token_next(TYPEDEF_FIRST_SET, p.lang->reserved);
    while (is_one_of(c, p.lang->qualifiers) || c == TOKEN_NEWLINE);

    // As above: only a run that warns stops at the end of the input.
    if (c == TOKEN_EOF && opt_warning) {
        warning("unexpected eof. [+%ld %s]", token_lineno, token_path);
        return;
    }
    // An enum or aggregate word goes to typedef_aggregate. Otherwise a leading name, as in
    // "typedef my_t fp;", is reported as a use, and the declarator that follows stores fp.
    if (c == p.lang->kw_enum || is_one_of(c, p.lang->aggregates)) {
        typedef_aggregate(p, ts, c);
        return;
    }
    if (c == TOKEN_SYMBOL)
        cfamily_report_use(p, p.target);
    typedef_declarator(p, ts);
}

bool cfamily_directive(cfamily_parse &p, int code, const char *set)
{
    // Directives whose lines give no names are read to the line end and dropped, and "##" discards
    // the token after it. #define, #undef and every other code return false for the caller to
    // handle.
    switch (code) {
    case PP_IF:
    case PP_IFDEF:
    case PP_IFNDEF:
    case PP_ELIF:
    case PP_ELSE:
    case PP_ENDIF:
        cfamily_cond_directive(p, code, p.target);
        return true;
    case PP_ERROR:
    case PP_IDENT:
    case PP_IMPORT:
    case PP_INCLUDE:
    case PP_INCLUDE_NEXT:
    case PP_LINE:
    case PP_PRAGMA:
    case PP_SCCS:
    case PP_WARNING: {
        int c;
        do
            c = token_next("", p.lang->reserved);
        while (c != TOKEN_NEWLINE && c != TOKEN_EOF);
        return true;
    }
    case PP_PASTE:
        token_next(set, p.lang->reserved);
        return true;
    default:
        return false;
    }
}

int cfamily_param_list(cfamily_parse &p, char *first_name)
{
    // Depth counts from the opening '(' read first, so the ')' that brings it back to 0 is
    // returned; otherwise TOKEN_EOF is. first_name is filled only while its first byte is NUL.
    long depth = 0;
    int c;
    while ((c = token_next(PAREN_SET, p.lang->reserved)) != TOKEN_EOF) {
        if (pp_is_conditional(c)) {
            cfamily_cond_directive(p, c, p.target);
        } else if (c == '(') {
            depth++;
        } else if (c == ')') {
            if (--depth == 0)
                break;
        } else if (c == TOKEN_SYMBOL) {
            if (first_name != nullptr && first_name[0] == '\0')
                std::memcpy(first_name, token_text, std::strlen(token_text) + 1);
            cfamily_param_name(p);
        }
    }
    return c;
}

void cfamily_open_level(cfamily_parse &p)
{
    long level = p.level + 1;
    // Under -b a '{' in column 0 sets level 1. At level 2, for example, it warns, since the count
    // would give 3.
    if (opt_begin_block && token_at_first_column()) {
        if (level != 1)
            WARN_AT("forced level 1 block start by '{' at column 0 [+%ld %s].");
        p.level = 1;
    } else {
        p.level = level;
    }
}

void cfamily_close_level(cfamily_parse &p, long level)
{
    // The caller passes the already lowered level; under -e a '}' in column 0 overrides it with 0.
    if (opt_end_block && token_at_first_column()) {
        if (level != 0)
            WARN_AT("forced level 0 block end by '}' at column 0 [+%ld %s].");
        p.level = 0;
    } else {
        p.level = level;
    }
}

void cfamily_macro(cfamily_parse &p, const char *set)
{
    token_reserved_fn reserved = p.lang->reserved;
    // The macro state is set before the name is read, so cfamily_end_of_line restores the level
    // even when no name follows. A token that is not a name is pushed back for the main loop.
    p.in_macro = 1;
    p.macro_start_level = p.level;
    int c = token_next(set, reserved);
    if (c != TOKEN_SYMBOL) {
        token_pushback();
        return;
    }
    // A '(' reported by token_peekc marks a macro with parameters. Its name is a definition in DEF
    // mode whatever -d says, and each parameter is a symbol. A newline before ')' is pushed back
    // so the main loop still sees the line end.
    if (token_peekc(1) == '(') {
        if (p.target == TARGET_DEF)
            cfamily_emit_token(p, TARGET_DEF);
        while ((c = token_next(PAREN_SET, reserved)) != TOKEN_EOF) {
            if (c == ')')
                break;
            if (c == TOKEN_NEWLINE) {
                token_pushback();
                break;
            }
            if (c == TOKEN_SYMBOL && wants(p.target, TARGET_SYM))
                cfamily_emit_token(p, TARGET_SYM);
        }
    } else if (opt_define) {
        // A macro without parameters has its name recorded as a definition only under -d; without
        // -d it is a symbol.
        if (p.target == TARGET_DEF)
            cfamily_emit_token(p, TARGET_DEF);
    } else if (wants(p.target, TARGET_SYM)) {
        cfamily_emit_token(p, TARGET_SYM);
    }
}

void cfamily_end_of_line(cfamily_parse &p)
{
    // Braces in a macro body do not count: "#define BEGIN {" read at level 0 raises the level to
    // 1, and the line end sets it back to 0 with a warning.
    if (p.in_macro && p.level != p.macro_start_level) {
        WARN_AT("different level before and after #define macro. reseted. [+%ld %s].");
        p.level = p.macro_start_level;
    }
    p.in_macro = 0;
}

void cfamily_out_of_function(const cfamily_parse &p)
{
    if (!p.in_macro && p.level == 0)
        warning("Out of function. %8s [+%ld %s]", token_text, token_lineno, token_path);
}

void cfamily_end_of_file(const cfamily_parse &p)
{
    if (p.level != 0)
        warning("{} block unmatched. (last at level %ld.)[+%ld %s]", p.level, token_lineno, token_path);
    if (p.cond_depth != 0)
        warning("#if block unmatched. (last at level %d.)[+%ld %s]", p.cond_depth, token_lineno, token_path);
}

bool looks_like_type(const char *name)
{
    // "size_t", "FILE" and "__" read as types. "_t" does not: it is too short for the suffix and
    // holds a lower-case t.
    size_t len = std::strlen(name);
    if (len > 2 && name[len - 2] == '_' && name[len - 1] == 't')
        return true;
    for (const char *p = name; *p; p++)
        if (*p >= 'a' && *p <= 'z')
            return false;
    return true;
}
