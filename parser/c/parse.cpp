// The C parser: function and macro definitions, references and symbols,
// with the yacc mode for grammar files and the typedef scan of -t.
#include "parser/c/c.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "parser/options.h"
#include "parser/record.h"
#include "parser/shared/cfamily.h"
#include "parser/shared/notfunction.h"
#include "parser/shared/xparse.h"
#include "util/dbop.h"
#include "util/diag.h"
#include "util/strbuf.h"
#include "util/token.h"

using namespace c_kw;

namespace {

// Sections in file order: a yacc file starts in declarations and each "%%" advances one step;
// plain C is parsed wholly as the programs section.
enum yacc_section { SECTION_DECLARATIONS = 0, SECTION_RULES = 1, SECTION_PROGRAMS = 2 };

inline constexpr int NAME_SIZE = TOKEN_TEXT_SIZE;

constexpr cfamily_lang C_LANG = {
    c_reserved_word, "", {KW_CONST, KW_RESTRICT, KW_VOLATILE}, KW_ENUM, {KW_STRUCT, KW_UNION, CFAMILY_NO_WORD},
};

// What each word of the table does in a declaration, for -x.
constexpr auto C_ROLES = [] {
    // Indexed by code - TOKEN_WORD_CODES - 1, so there is one slot for each code up to KW_WHILE,
    // the last keyword. Every slot starts as XR_KEYWORD before the lists below override it.
    std::array<uint8_t, KW_WHILE - TOKEN_WORD_CODES> r{};
    for (auto &role : r)
        role = XR_KEYWORD;
    auto set = [&r](int code, xrole role) { r[code - TOKEN_WORD_CODES - 1] = role; };
    for (int code : {KW_SIGNED, KW_BOOL, KW_COMPLEX, KW_IMAGINARY, KW_CHAR, KW_DOUBLE, KW_FLOAT, KW_INT, KW_LONG,
                     KW_SHORT, KW_UNSIGNED, KW_VOID})
        set(code, XR_TYPE);
    for (int code : {KW_EXTENSION, KW_THREAD, KW_CONST, KW_RESTRICT, KW_VOLATILE})
        set(code, XR_QUAL);
    for (int code : {KW_BREAK, KW_CASE, KW_CONTINUE, KW_DEFAULT, KW_DO, KW_ELSE, KW_FOR, KW_GOTO, KW_IF, KW_RETURN,
                     KW_SWITCH, KW_WHILE})
        set(code, XR_STATEMENT);
    set(KW_P, XR_P);
    set(KW_ATTRIBUTE, XR_PARENS);
    set(KW_ASM, XR_PARENS);
    set(KW_INLINE, XR_INLINE);
    set(KW_AUTO, XR_STORAGE);
    set(KW_STATIC, XR_STORAGE);
    set(KW_REGISTER, XR_REGISTER);
    set(KW_ENUM, XR_ENUM);
    set(KW_EXTERN, XR_EXTERN);
    set(KW_SIZEOF, XR_KEYWORD);
    set(KW_STRUCT, XR_STRUCT);
    set(KW_TYPEDEF, XR_TYPEDEF);
    set(KW_UNION, XR_UNION);
    return r;
}();

// The yacc markers listed here let the extended parser follow the same "%%", "%{", "%}" and
// "%union" switches as yacc_marker does.
constexpr xparse_lang C_X_LANG = {
    c_reserved_word, false, C_ROLES.data(), static_cast<int>(C_ROLES.size()), "", {YACC_SEP, YACC_BEGIN, YACC_END, YACC_UNION},
};

// The parse of one file. Conditional tracking and the typedef scan work on
// the same block level.
struct c_parse : cfamily_parse {
    c_parse() : cfamily_parse(C_LANG) {}
    // 1 while tokens are C. In yacc mode it is 0 in the declarations and rules sections, except
    // between "%{" and "%}" and inside a rule's braced action.
    int in_c_code = 1;
    int section = SECTION_PROGRAMS;
    // The pending function candidate.
    char cand_name[NAME_SIZE] = {};
    long cand_lineno = 0;
    // Holds the candidate's source line, since token_line moves on while the list after the name
    // is read. It is opened lazily in parse_file and closed at the end of each parsed file.
    strbuf *cand_line = nullptr;
    // Filled by cfamily_param_list with the first name in the parameter list. A SCM_DEFINE
    // definition is recorded under that name instead.
    char first_ident[NAME_SIZE] = {};
};

// The single parse state; parse_file resets its fields at the start of every file.
c_parse P;

const char *const MAIN_SET = "{}=;";
// Brackets are added to the main set so that nesting after the parameter list can be counted.
const char *const AFTER_LIST_SET = ",;[](){}=";

void emit(int target, const char *name, long lineno, const char *image) { cfamily_emit(P, target, name, lineno, image); }

void emit_token(int target) { cfamily_emit_token(P, target); }

bool defined() { return is_defined(token_text) != 0; }

void used_name() { cfamily_report_use(P, P.target); }

void plain_name() { cfamily_plain_name(P); }

void param_name() { cfamily_param_name(P); }

void save_name(char *dest, const char *src) { std::memcpy(dest, src, std::strlen(src) + 1); }

void function_candidate()
{
    save_name(P.cand_name, token_text);
    P.cand_lineno = token_lineno;
    strbuf_reset(P.cand_line);
    strbuf_puts(P.cand_line, token_line ? token_line : "");
    P.first_ident[0] = '\0';
    long depth = 0;
    int decl_word = 0;
    bool is_definition = false;

    // Returns the token after the parameter list, or TOKEN_EOF.
    int c = cfamily_param_list(P, P.first_ident);
    if (c != TOKEN_EOF) {
        while ((c = token_next(AFTER_LIST_SET, c_reserved_word)) != TOKEN_EOF) {
            if (pp_is_conditional(c)) {
                cfamily_cond_directive(P, c, P.target);
                continue;
            }
            if (c == KW_ATTRIBUTE) {
                cfamily_skip_parens(P, P.target);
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
            // Only words outside brackets count. In "int f(a) int a; {" the "int" sets decl_word,
            // so the ";" is passed over and "{" makes a definition. In "f(x);" nothing sets it, so
            // ";" ends the candidate. A trailing __THROW does not count, so "int f(void) __THROW;"
            // stays a declaration.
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
            // Names reached here are treated as parameter names, for instance those of old-style
            // declarations.
            if (c == TOKEN_SYMBOL)
                param_name();
        }
    }

    if (is_definition) {
        // The "{" is handed back so the main loop opens the block and raises the level.
        token_pushback();
        const char *name = P.cand_name;
        if (std::strcmp(name, "SCM_DEFINE") == 0 && P.first_ident[0] != '\0')
            name = P.first_ident;
        if (P.target == TARGET_DEF)
            emit(TARGET_DEF, name, P.cand_lineno, strbuf_value(P.cand_line));
    } else if (wants(P.target, TARGET_REF) && is_defined(P.cand_name)) {
        emit(TARGET_REF, P.cand_name, P.cand_lineno, strbuf_value(P.cand_line));
    }
}

void name_token()
{
    if (P.in_c_code) {
        // In definition mode a name inside a block or a macro yields nothing
        // whatever follows it, so the look-ahead can be spared.
        if (P.target == TARGET_DEF && (P.level > 0 || P.in_macro))
            return;
        // A name followed by "(" is a known non-function (recorded only when defined), a use
        // inside a block or macro, or a candidate at top level.
        if (token_peekc(0) == '(') {
            if (is_notfunction(token_text)) {
                if (wants(P.target, TARGET_REF) && defined())
                    emit_token(TARGET_REF);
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
    debug_print(cfamily_trace_level(P.level), "{");
    // In the rules section, a brace at level 0 opens an action, whose contents are C until the
    // matching "}".
    if (P.section == SECTION_RULES && P.level == 0)
        P.in_c_code = 1;
    cfamily_open_level(P);
}

void close_block()
{
    long level = P.level - 1;
    // An unmatched "}" is reported and the level is clamped at 0 rather than going negative.
    if (level < 0) {
        WARN_AT("missing left '{' [+%ld %s].");
        level = 0;
    }
    cfamily_close_level(P, level);
    if (P.section == SECTION_RULES && P.level == 0)
        P.in_c_code = 0;
    debug_print(cfamily_trace_level(P.level), "}");
}

void struct_tag()
{
    int c = token_next(MAIN_SET, c_reserved_word);
    // An anonymous "struct {" keeps its brace for open_block; a tag name is recorded only as a
    // symbol.
    if (c == '{')
        token_pushback();
    else if (c == TOKEN_SYMBOL && wants(P.target, TARGET_SYM))
        emit_token(TARGET_SYM);
}

void yacc_marker(int code)
{
    switch (code) {
    case YACC_SEP:
        // Each yacc marker ends any open block, because braces left unbalanced in one section must
        // not carry into the next.
        if (P.level != 0) {
            WARN_AT("forced level 0 block end by '%%' [+%ld %s].");
            P.level = 0;
        }
        if (P.section == SECTION_DECLARATIONS) {
            // The generated parser defines yyparse, so the first "%%" is recorded as its
            // definition.
            if (P.target == TARGET_DEF)
                emit(TARGET_DEF, "yyparse", token_lineno, token_line);
            P.section = SECTION_RULES;
        } else if (P.section == SECTION_RULES) {
            // A third "%%" leaves the section at SECTION_PROGRAMS.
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
        // A "%union" in the declarations section defines YYSTYPE.
        if (P.section == SECTION_DECLARATIONS && P.target == TARGET_DEF)
            emit(TARGET_DEF, "YYSTYPE", token_lineno, token_line);
        break;
    default:
        break;
    }
}

void parse_file(const char *path, bool yacc)
{
    // With -x the whole file goes to the extended parser, and none of the state below is touched.
    if (opt_extended) {
        xparse_file(path, C_X_LANG, yacc);
        return;
    }
    P.target = output_target();
    P.level = 0;
    P.cond_depth = 0;
    P.in_c_code = yacc ? 0 : 1;
    P.section = yacc ? SECTION_DECLARATIONS : SECTION_PROGRAMS;
    P.in_macro = 0;
    P.macro_start_level = -1;
    // If token_open fails, the buffer is left open and is reused by the next file.
    if (P.cand_line == nullptr)
        P.cand_line = strbuf_open(0);

    if (!token_open(path)) {
        record_unopened(path);
        return;
    }
    // Directives and line ends come back as tokens (PP_DEFINE, TOKEN_NEWLINE), which the switch
    // below handles.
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
            cfamily_end_of_line(P);
            break;
        case PP_DEFINE:
        case PP_UNDEF:
            cfamily_macro(P, MAIN_SET);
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
            cfamily_out_of_function(P);
            break;
        case KW_ATTRIBUTE:
            cfamily_skip_parens(P, P.target);
            break;
        case KW_STRUCT:
            struct_tag();
            break;
        case KW_TYPEDEF:
            // The typedef scan runs only when opt_typedef is set; otherwise "typedef" is passed
            // over.
            if (opt_typedef)
                cfamily_typedef_scan(P);
            break;
        case YACC_SEP:
        case YACC_BEGIN:
        case YACC_END:
        case YACC_UNION:
            yacc_marker(c);
            break;
        default:
            // Any other code, including the remaining directives and yacc words, goes to the
            // shared directive handler.
            cfamily_directive(P, c, MAIN_SET);
            break;
        }
    }

    strbuf_close(P.cand_line);
    // Reset to nullptr so the next file opens a fresh buffer.
    P.cand_line = nullptr;
    cfamily_end_of_file(P);
    token_close();
}

}  // namespace

void parse_c(const char *path) { parse_file(path, false); }

void parse_yacc(const char *path) { parse_file(path, true); }
