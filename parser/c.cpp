// The C parser: function and macro definitions, references and symbols,
// with the yacc mode for grammar files and the typedef scan of -t.
#include "parser/c.h"

#include <climits>
#include <cstring>

#include "parser/driver.h"
#include "util/dbop.h"
#include "util/strbuf.h"
#include "util/token.h"

namespace {

// Yacc files start in the declarations section and each "%%" moves one section on; only the
// programs section, and brace-enclosed actions in the rules section, are read as C.
enum yacc_section { SECTION_DECLARATIONS = 0, SECTION_RULES = 1, SECTION_PROGRAMS = 2 };

// Sized like the token text, since save_name copies token_text with its NUL into arrays of this
// size.
inline constexpr int NAME_SIZE = TOKEN_TEXT_SIZE;

// The parse of one file. Conditional tracking and the typedef scan work on
// the same block level.
struct c_parse {
    // TARGET_DEF, TARGET_REF or TARGET_SYM from output_target, set per file; it decides which
    // names are emitted.
    int target = TARGET_DEF;
    // Parentheses inside a typedef raise it too, and conditional directives and the column-0 brace
    // options may reset it.
    long level = 0;  // open braces
    // Nonzero when a name followed by "(" may start a function candidate; zero in yacc grammar
    // text.
    int in_c_code = 1;
    int section = SECTION_PROGRAMS;
    // Set by #define or #undef and cleared at the next newline; while set, a name with "(" is a
    // use, not a candidate.
    int in_macro = 0;
    // The level at the start of the current #define, restored at its newline if the body left
    // braces unbalanced.
    long macro_start_level = -1;
    // The pending function candidate.
    char cand_name[NAME_SIZE] = {};
    long cand_lineno = 0;
    strbuf *cand_line = nullptr;
    // The first name inside the candidate's parameter list, which becomes the tag of an SCM_DEFINE
    // definition.
    char first_ident[NAME_SIZE] = {};
};

c_parse P;

// One frame per open #if group; frame 0 is the base that no #if fills.
inline constexpr int COND_STACK_SIZE = 100;
// Each branch restarts at the #if's level, so braces repeated across branches count once. Example:
// at level 0, "#if A", "int f() {" reaches 1; "#else" records 1 and resets to 0; "int f(int x) {"
// reaches 1; "#endif" finds 1 as recorded and keeps 1.
struct cond_frame {
    long level_at_if;
    long level_after_first;  // -1 until the group's first #else or #elif
    int first_dead;          // first branch is #if 0 or notdef, no #else yet
};
// Indexed by cond_depth, which is raised before the frame is filled, so frames 1 to 99 hold open
// groups and a 100th #if is fatal.
cond_frame cond_stack[COND_STACK_SIZE];
int cond_depth;

// Sets passed to token_next by the different readers; each reader tests only characters from the
// set it passes.
const char *const MAIN_SET = "{}=;";
const char *const PAREN_SET = "()";
const char *const AFTER_LIST_SET = ",;[](){}=";
const char *const TYPEDEF_FIRST_SET = "{}(),;";
const char *const DECLARATOR_SET = "(),;";
const char *const AGGREGATE_SET = "{},;";

// debug_print takes an int, so larger levels are clamped to INT_MAX instead of wrapping.
int trace_level(long level) { return level > INT_MAX ? INT_MAX : static_cast<int>(level); }

// The trace prints the line at the current level, and the tag is written unless tags are turned
// off.
void emit(const char *name, long lineno, const char *image)
{
    if (image == nullptr)
        image = "";
    debug_print(trace_level(P.level), image);
    if (!opt_no_tags)
        put_tag(name, lineno, token_path, image);
}

void emit_token() { emit(token_text, token_lineno, token_line); }

bool defined() { return is_defined(token_text) != 0; }

// A parser warning that ends in the current line number and path.
#define WARN_AT(fmt)                                       \
    do {                                                   \
        if (opt_warning)                                   \
            warning(fmt, token_lineno, token_path);        \
    } while (0)

// A name used as a call or a reference: reported when defined in -r, when
// undefined in -s.
void report_use(int target)
{
    // Under TARGET_DEF neither branch runs, so a use is never tagged as a definition.
    if (target == TARGET_REF) {
        if (defined())
            emit_token();
    } else if (target == TARGET_SYM) {
        if (!defined())
            emit_token();
    }
}

void used_name() { report_use(P.target); }

// A name in grammar text, or in C code not followed by "(": with -d it may
// be a macro, so it is a use; without, every such name is a symbol.
void plain_name()
{
    // With -d a bare name may be a macro, so whether it is defined decides; without -d only the
    // symbol output records it.
    if (opt_define)
        used_name();
    else if (P.target == TARGET_SYM)
        emit_token();
}

// A name in a parameter list or between it and the decision.
void param_name()
{
    // Only defined names that look like types are references; all other names here go to the
    // symbol output. Example: a defined "size_t" is a reference, "count" a symbol.
    if (P.target == TARGET_REF) {
        if (looks_like_type(token_text) && defined())
            emit_token();
    } else if (P.target == TARGET_SYM) {
        if (!(looks_like_type(token_text) && defined()))
            emit_token();
    }
}

void save_name(char *dest, const char *src) { std::memcpy(dest, src, std::strlen(src) + 1); }

// Runs at level 0 outside a macro on a name followed by "(": it reads the list, then the tokens
// after it until "{" makes a definition, or "}", "=", or a ";" or "," with no declaration word
// before it makes a declaration or call.
void function_candidate()
{
    save_name(P.cand_name, token_text);
    P.cand_lineno = token_lineno;
    strbuf_reset(P.cand_line);
    strbuf_puts(P.cand_line, token_line ? token_line : "");
    P.first_ident[0] = '\0';
    // The name's own "(" is the first token read, so depth is 1 inside the list and the loop ends
    // when it falls back to 0.
    long depth = 0;
    // Set by a reserved word or a name other than __THROW at depth 0 after the list, as in "int
    // f(a) int a; {"; then ";" and "," no longer end the scan. "void g(void) __THROW;" still ends
    // at its ";".
    int decl_word = 0;
    bool is_definition = false;

    int c;
    while ((c = token_next(PAREN_SET, c_reserved_word)) != TOKEN_EOF) {
        if (pp_is_conditional(c)) {
            c_cond_directive(c, P.target);
        } else if (c == '(') {
            depth++;
        } else if (c == ')') {
            if (--depth == 0)
                break;
        } else if (c == TOKEN_SYMBOL) {
            if (P.first_ident[0] == '\0')
                save_name(P.first_ident, token_text);
            param_name();
        }
    }
    if (c != TOKEN_EOF) {
        while ((c = token_next(AFTER_LIST_SET, c_reserved_word)) != TOKEN_EOF) {
            if (pp_is_conditional(c)) {
                c_cond_directive(c, P.target);
                continue;
            }
            // Attribute arguments are read by c_skip_parens, so their parentheses leave depth
            // alone.
            if (c == KW_ATTRIBUTE) {
                c_skip_parens(P.target);
                continue;
            }
            if (c == '(' || c == '[') {
                depth++;
                continue;
            }
            if (c == ')' || c == ']') {
                depth--;
                continue;
            }
            if (depth == 0 && ((c == TOKEN_SYMBOL && std::strcmp(token_text, "__THROW") != 0) || c > TOKEN_WORD_CODES))
                decl_word = 1;
            if (c == ';' || c == ',') {
                if (decl_word)
                    continue;
                break;
            }
            if (c == '{') {
                is_definition = true;
                break;
            }
            if (c == '}' || c == '=')
                break;
            if (c == TOKEN_SYMBOL)
                param_name();
        }
    }

    if (is_definition) {
        // The "{" is given back so the main loop opens the block and the body is parsed at level
        // 1.
        token_pushback();
        const char *name = P.cand_name;
        if (std::strcmp(name, "SCM_DEFINE") == 0 && P.first_ident[0] != '\0')
            name = P.first_ident;
        if (P.target == TARGET_DEF)
            emit(name, P.cand_lineno, strbuf_value(P.cand_line));
    } else if (P.target == TARGET_REF && is_defined(P.cand_name)) {
        // A level-0 name with "(" that is not defined here, such as a prototype or a top-level
        // macro call, is a reference when the name is defined.
        emit(P.cand_name, P.cand_lineno, strbuf_value(P.cand_line));
    }
}

void name_token()
{
    // Outside C code every name goes to plain_name without looking ahead.
    if (P.in_c_code) {
        // In definition mode a name inside a block or a macro yields nothing
        // whatever follows it, so the look-ahead can be spared.
        if (P.target == TARGET_DEF && (P.level > 0 || P.in_macro))
            return;
        // is_notfunction names are only references; inside a block or macro the name is a call; at
        // level 0 it may begin a definition.
        if (token_peekc(0) == '(') {
            if (is_notfunction(token_text)) {
                if (P.target == TARGET_REF && defined())
                    emit_token();
            } else if (P.level > 0 || P.in_macro) {
                used_name();
            } else {
                function_candidate();
            }
            return;
        }
    }
    plain_name();
}

void open_block()
{
    debug_print(trace_level(P.level), "{");
    if (P.section == SECTION_RULES && P.level == 0)
        P.in_c_code = 1;
    long level = P.level + 1;
    // With the begin-block option a "{" in the first column always opens a level-1 body, warning
    // if the count disagreed.
    if (opt_begin_block && token_at_first_column()) {
        if (level != 1)
            WARN_AT("forced level 1 block start by '{' at column 0 [+%ld %s].");
        P.level = 1;
    } else {
        P.level = level;
    }
}

void close_block()
{
    // A "}" with no open brace clamps the level at 0 with a warning.
    long level = P.level - 1;
    if (level < 0) {
        WARN_AT("missing left '{' [+%ld %s].");
        level = 0;
    }
    if (opt_end_block && token_at_first_column()) {
        if (level != 0)
            WARN_AT("forced level 0 block end by '}' at column 0 [+%ld %s].");
        P.level = 0;
    } else {
        P.level = level;
    }
    // Closing a rules-section action back to level 0 returns to grammar text.
    if (P.section == SECTION_RULES && P.level == 0)
        P.in_c_code = 0;
    // Printed after the change while open_block prints before, so both braces of a pair trace at
    // the outer level.
    debug_print(trace_level(P.level), "}");
}

void macro()
{
    P.in_macro = 1;
    P.macro_start_level = P.level;
    int c = token_next(MAIN_SET, c_reserved_word);
    if (c != TOKEN_SYMBOL) {
        token_pushback();
        return;
    }
    // A "(" right after the name marks a function-like macro: its name is a definition and its
    // parameters are symbols.
    if (token_peekc(1) == '(') {
        if (P.target == TARGET_DEF)
            emit_token();
        while ((c = token_next(PAREN_SET, c_reserved_word)) != TOKEN_EOF) {
            if (c == ')')
                break;
            if (c == TOKEN_NEWLINE) {
                // An unclosed list stops at the newline, given back so end_of_line still ends the
                // macro.
                token_pushback();
                break;
            }
            if (c == TOKEN_SYMBOL && P.target == TARGET_SYM)
                emit_token();
        }
    } else if (opt_define) {
        // An object-like macro is a definition only with -d; without it, it is a symbol.
        if (P.target == TARGET_DEF)
            emit_token();
    } else if (P.target == TARGET_SYM) {
        emit_token();
    }
}

void end_of_line()
{
    // A body such as "#define BEGIN {" would leave level 1 for the rest of the file, so the level
    // returns to 0 with a warning.
    if (P.in_macro && P.level != P.macro_start_level) {
        WARN_AT("different level before and after #define macro. reseted. [+%ld %s].");
        P.level = P.macro_start_level;
    }
    P.in_macro = 0;
}

void out_of_function_check()
{
    if (opt_warning && !P.in_macro && P.level == 0)
        warning("Out of function. %8s [+%ld %s]", token_text, token_lineno, token_path);
}

void struct_tag()
{
    // A "{" is given back so the main loop opens the block; any other token is consumed here.
    int c = token_next(MAIN_SET, c_reserved_word);
    if (c == '{')
        token_pushback();
    else if (c == TOKEN_SYMBOL && P.target == TARGET_SYM)
        emit_token();
}

void skip_line()
{
    int c;
    do
        c = token_next("", c_reserved_word);
    while (c != TOKEN_NEWLINE && c != TOKEN_EOF);
}

void yacc_marker(int code)
{
    switch (code) {
    case YACC_SEP:
        if (P.level != 0) {
            WARN_AT("forced level 0 block end by '%%' [+%ld %s].");
            P.level = 0;
        }
        // The first "%%" ends the declarations and tags yyparse; the second starts the programs
        // section; later ones change nothing.
        if (P.section == SECTION_DECLARATIONS) {
            if (P.target == TARGET_DEF)
                emit("yyparse", token_lineno, token_line);
            P.section = SECTION_RULES;
        } else if (P.section == SECTION_RULES) {
            P.section = SECTION_PROGRAMS;
        }
        P.in_c_code = P.section == SECTION_PROGRAMS;
        break;
    case YACC_BEGIN:
        if (P.level != 0) {
            WARN_AT("forced level 0 block end by '%%{' [+%ld %s].");
            P.level = 0;
        }
        if (P.in_c_code)
            WARN_AT("'%%{' appeared in C mode. [+%ld %s].");
        P.in_c_code = 1;
        break;
    case YACC_END:
        if (P.level != 0) {
            WARN_AT("forced level 0 block end by '%%}' [+%ld %s].");
            P.level = 0;
        }
        if (!P.in_c_code)
            WARN_AT("'%%}' appeared in Yacc mode. [+%ld %s].");
        P.in_c_code = 0;
        break;
    case YACC_UNION:
        // %union in the declarations section is tagged as the definition of YYSTYPE.
        if (P.section == SECTION_DECLARATIONS && P.target == TARGET_DEF)
            emit("YYSTYPE", token_lineno, token_line);
        break;
    default:
        break;
    }
}

// The typedef scan (-t).
struct typedef_scan {
    // The level at the typedef keyword; only names at this level can become the type name, and a
    // ";" there ends the scan.
    long typedef_level;
    char typedef_name[NAME_SIZE];
    long name_lineno;
};

void typedef_store(typedef_scan &ts)
{
    save_name(ts.typedef_name, token_text);
    ts.name_lineno = token_lineno;
}

// Reads up to the ";" at the typedef's level (or the end of the input).
void typedef_declarator(typedef_scan &ts)
{
    ts.typedef_name[0] = '\0';
    int c;
    for (;;) {
        c = token_next(DECLARATOR_SET, c_reserved_word);
        if (c == TOKEN_EOF)
            break;
        if (pp_is_conditional(c)) {
            c_cond_directive(c, P.target);
        } else if (c == '(') {
            // Parentheses raise the shared level, so names in a function-pointer or parameter list
            // are deeper than the typedef and reach only the symbol output.
            P.level++;
        } else if (c == ')') {
            P.level--;
        } else if (c == TOKEN_SYMBOL) {
            // Each name at the typedef's level replaces the pending one, and the replaced one,
            // being a type, goes to the symbol output. Example: "typedef foo bar, baz;" tags bar
            // at "," and baz at ";".
            if (P.level <= ts.typedef_level) {
                if (ts.typedef_name[0] != '\0' && P.target == TARGET_SYM)
                    emit(ts.typedef_name, ts.name_lineno, token_line);
                typedef_store(ts);
            } else if (P.target == TARGET_SYM) {
                emit_token();
            }
        } else if ((c == ',' || c == ';') && ts.typedef_name[0] != '\0') {
            if (P.target == TARGET_DEF)
                emit(ts.typedef_name, token_lineno, token_line);
            ts.typedef_name[0] = '\0';
        }
        if (P.level == ts.typedef_level && c == ';')
            break;
    }
    if (opt_warning) {
        if (c == TOKEN_EOF)
            warning("unexpected eof. [+%ld %s]", token_lineno, token_path);
        else if (P.level != ts.typedef_level)
            warning("() block unmatched. (last at level %ld.)[+%ld %s]", P.level, token_lineno, token_path);
    }
}

void typedef_aggregate(typedef_scan &ts, int keyword)
{
    // An optional tag follows the keyword and is a symbol; the "}" that returns to the typedef's
    // level hands the names after the body to typedef_declarator.
    int c = token_next(AGGREGATE_SET, c_reserved_word);
    if (c == TOKEN_SYMBOL) {
        if (P.target == TARGET_SYM)
            emit_token();
        c = token_next(AGGREGATE_SET, c_reserved_word);
    }
    for (;; c = token_next(AGGREGATE_SET, c_reserved_word)) {
        if (c == TOKEN_EOF) {
            if (opt_warning) {
                warning("unexpected eof. [+%ld %s]", token_lineno, token_path);
                return;
            }
            typedef_declarator(ts);
            return;
        }
        if (pp_is_conditional(c)) {
            c_cond_directive(c, P.target);
        } else if (c == ';') {
            // A ";" at the typedef's level ends a body-less form such as "typedef struct tag
            // name;", whose pending name is then a definition.
            if (P.level == ts.typedef_level) {
                if (P.target == TARGET_DEF && ts.typedef_name[0] != '\0')
                    emit(ts.typedef_name, ts.name_lineno, token_line);
                return;
            }
        } else if (c == '{') {
            P.level++;
        } else if (c == '}') {
            if (--P.level == ts.typedef_level) {
                typedef_declarator(ts);
                return;
            }
        } else if (c == TOKEN_SYMBOL) {
            // Enum constants inside the body are definitions and names at the typedef's level are
            // symbols; for struct and union, references take defined names in the body, symbols
            // take undefined ones, and definitions keep the name pending.
            if (keyword == KW_ENUM) {
                if (P.target == TARGET_DEF && P.level > ts.typedef_level)
                    emit_token();
                else if (P.target == TARGET_SYM && P.level == ts.typedef_level)
                    emit_token();
            } else if (P.target == TARGET_REF) {
                if (P.level > ts.typedef_level && defined())
                    emit_token();
            } else if (P.target == TARGET_SYM) {
                if (!defined())
                    emit_token();
            } else {
                typedef_store(ts);
            }
        }
    }
}

void typedef_scan_run()
{
    typedef_scan ts;
    ts.typedef_level = P.level;
    ts.typedef_name[0] = '\0';
    ts.name_lineno = 0;

    int c;
    // Qualifiers and newlines are skipped, so "typedef const struct s t;" still reaches the
    // aggregate path.
    do
        c = token_next(TYPEDEF_FIRST_SET, c_reserved_word);
    while (c == KW_CONST || c == KW_RESTRICT || c == KW_VOLATILE || c == TOKEN_NEWLINE);

    if (c == TOKEN_EOF && opt_warning) {
        warning("unexpected eof. [+%ld %s]", token_lineno, token_path);
        return;
    }
    if (c == KW_ENUM || c == KW_STRUCT || c == KW_UNION) {
        typedef_aggregate(ts, c);
        return;
    }
    if (c == TOKEN_SYMBOL)
        used_name();
    typedef_declarator(ts);
}

void parse_file(const char *path, bool yacc)
{
    // P and the conditional stack are shared across files, so all per-file state is reset here.
    P.target = output_target();
    P.level = 0;
    cond_depth = 0;
    P.in_c_code = yacc ? 0 : 1;
    P.section = yacc ? SECTION_DECLARATIONS : SECTION_PROGRAMS;
    P.in_macro = 0;
    P.macro_start_level = -1;
    if (P.cand_line == nullptr)
        P.cand_line = strbuf_open(0);

    if (!token_open(path))
        die("'%s' cannot open.", path);
    token_directive_mode = 1;
    token_newline_mode = 1;
    if (yacc)
        token_yacc_mode = 1;

    int c;
    while ((c = token_next(MAIN_SET, c_reserved_word)) != TOKEN_EOF) {
        switch (c) {
        case TOKEN_SYMBOL:
            name_token();
            break;
        case '{':
            open_block();
            break;
        case '}':
            close_block();
            break;
        case TOKEN_NEWLINE:
            end_of_line();
            break;
        case PP_DEFINE:
        case PP_UNDEF:
            macro();
            break;
        case PP_IF:
        case PP_IFDEF:
        case PP_IFNDEF:
        case PP_ELIF:
        case PP_ELSE:
        case PP_ENDIF:
            c_cond_directive(c, P.target);
            break;
        // The token after "##" is read and dropped, so a pasted name is not reported.
        case PP_PASTE:
            token_next(MAIN_SET, c_reserved_word);
            break;
        case PP_ERROR:
        case PP_IDENT:
        case PP_IMPORT:
        case PP_INCLUDE:
        case PP_INCLUDE_NEXT:
        case PP_LINE:
        case PP_PRAGMA:
        case PP_SCCS:
        case PP_WARNING:
            skip_line();
            break;
        case KW_BREAK:
        case KW_CASE:
        case KW_CONTINUE:
        case KW_DEFAULT:
        case KW_DO:
        case KW_ELSE:
        case KW_FOR:
        case KW_GOTO:
        case KW_IF:
        case KW_RETURN:
        case KW_SWITCH:
        case KW_WHILE:
            out_of_function_check();
            break;
        case KW_ATTRIBUTE:
            c_skip_parens(P.target);
            break;
        case KW_STRUCT:
            struct_tag();
            break;
        case KW_TYPEDEF:
            if (opt_typedef)
                typedef_scan_run();
            break;
        case YACC_SEP:
        case YACC_BEGIN:
        case YACC_END:
        case YACC_UNION:
            yacc_marker(c);
            break;
        default:
            break;
        }
    }

    strbuf_close(P.cand_line);
    P.cand_line = nullptr;
    if (opt_warning) {
        if (P.level != 0)
            warning("{} block unmatched. (last at level %ld.)[+%ld %s]", P.level, token_lineno, token_path);
        if (cond_depth != 0)
            warning("#if block unmatched. (last at level %d.)[+%ld %s]", cond_depth, token_lineno, token_path);
    }
    token_close();
}

}  // namespace

void c_cond_directive(int code, int target)
{
    if (code == PP_IF || code == PP_IFDEF || code == PP_IFNDEF) {
        debug_print(cond_depth, "#if");
        if (++cond_depth >= COND_STACK_SIZE)
            die("#if stack over flow. [%s]", token_path);
        cond_frame &f = cond_stack[cond_depth];
        f.level_at_if = P.level;
        f.level_after_first = -1;
        f.first_dead = 0;
        // "#if 0" is seen from the next character; otherwise one token is read, "notdef" marks the
        // branch dead, and anything else is given back to the name loop below.
        if (token_peekc(0) == '0') {
            f.first_dead = 1;
        } else {
            int c = token_next(nullptr, c_reserved_word);
            if (c == TOKEN_SYMBOL && std::strcmp(token_text, "notdef") == 0)
                f.first_dead = 1;
            else
                token_pushback();
        }
    } else if (code == PP_ELSE || code == PP_ELIF) {
        debug_print(cond_depth - 1, "#else");
        cond_frame &f = cond_stack[cond_depth];
        // The first #else or #elif records the level the first branch reached; later ones warn if
        // theirs differs.
        if (f.level_after_first == -1)
            f.level_after_first = P.level;
        else if (f.level_after_first != P.level)
            WARN_AT("uneven level. [+%ld %s]");
        P.level = f.level_at_if;
        f.first_dead = 0;
    } else if (code == PP_ENDIF) {
        bool unmatched = false;
        if (--cond_depth < 0) {
            cond_depth = 0;
            unmatched = true;
        }
        debug_print(cond_depth, "#endif");
        if (unmatched) {
            WARN_AT("#if block unmatched. reseted. [+%ld %s]");
        } else {
            // The frame just closed sits one above the new depth.
            const cond_frame &f = cond_stack[cond_depth + 1];
            // A dead first branch with no #else drops its braces: "#if 0", "{", "#endif" leaves
            // the level as at the #if.
            if (f.first_dead) {
                P.level = f.level_at_if;
            } else if (f.level_after_first != -1) {
                if (f.level_after_first != P.level)
                    WARN_AT("uneven level. [+%ld %s]");
                P.level = f.level_after_first;
            }
        }
    }

    int c;
    while ((c = token_next(nullptr, c_reserved_word)) != TOKEN_EOF && c != TOKEN_NEWLINE) {
        // "defined" is the preprocessor operator, not a macro name.
        if (c != TOKEN_SYMBOL || std::strcmp(token_text, "defined") == 0)
            continue;
        if (target == TARGET_REF) {
            if (opt_define && is_defined(token_text))
                emit_token();
        } else if (target == TARGET_SYM) {
            if (!(opt_define && is_defined(token_text)))
                emit_token();
        }
    }
}

void c_skip_parens(int target)
{
    long depth = 0;
    int c;
    while ((c = token_next(PAREN_SET, c_reserved_word)) != TOKEN_EOF) {
        if (c == '(') {
            // The group ends when depth returns to 0, so a first token that is neither parenthesis
            // ends it at once.
            if (++depth == 0)
                break;
            continue;
        }
        if (c == ')') {
            depth--;
        } else if (c == TOKEN_SYMBOL) {
            report_use(target);
        }
        if (depth == 0)
            break;
    }
}

bool looks_like_type(const char *name)
{
    size_t len = std::strlen(name);
    // Ends in "_t" after at least one more character, or has no lowercase letter: "size_t", "FILE"
    // and "" qualify, "_t" and "count" do not.
    if (len > 2 && name[len - 2] == '_' && name[len - 1] == 't')
        return true;
    for (const char *p = name; *p; p++)
        if (*p >= 'a' && *p <= 'z')
            return false;
    return true;
}

void parse_c(const char *path) { parse_file(path, false); }

void parse_yacc(const char *path) { parse_file(path, true); }
