// The assembly handler: each line is recognised by its first tokens as one
// of six shapes, and a recognised line reports its names when its newline
// arrives. Everything else on a line, and every other line, is passed over.
#include "parser/asm/asm.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "parser/options.h"
#include "parser/record.h"
#include "parser/shared/directives.h"
#include "parser/shared/word_table.h"
#include "util/dbop.h"
#include "util/diag.h"
#include "util/linetable.h"

strbuf *asm_text;
const char *asm_path;

namespace {

enum line_rule { LINE_ENTRY, LINE_CALL, LINE_CALL_EXT, LINE_DEFINE, LINE_DEFINE_MACRO, LINE_UNDEF };

constexpr size_t SHAPE_MAX = 5;

struct line_shape {
    line_rule rule;
    std::array<int, SHAPE_MAX> tokens;
    size_t length;
};

// clang-format off
constexpr line_shape shapes[] = {
    {LINE_ENTRY, {ASM_ENTRY, '(', ASM_SYMBOL, ')'}, 4},
    {LINE_CALL, {ASM_CALL, ASM_SYMBOL}, 2},
    {LINE_CALL_EXT, {ASM_CALL, ASM_EXT, '(', ASM_SYMBOL, ')'}, 5},
    {LINE_DEFINE, {ASM_DEFINE, ASM_SYMBOL}, 2},
    {LINE_DEFINE_MACRO, {ASM_DEFINE, ASM_MACRO}, 2},
    {LINE_UNDEF, {ASM_UNDEF, ASM_SYMBOL}, 2},
};
// clang-format on
constexpr unsigned ALL_SHAPES = (1u << std::size(shapes)) - 1;

int target;

const char *name_of(const asm_lexeme &lx)
{
    if (lx.value >= strbuf_getlen(asm_text))
        die("BUG!!");
    return asm_text->sbuf + lx.value;
}

// Definitions in definition mode, references else: the symbols of assembly
// are never reported.
void report(const char *name, long line, tag_kind kind = KIND_NONE)
{
    if (opt_no_tags)
        return;
    int record = target == TARGET_DEF ? TARGET_DEF : TARGET_REF;
    std::string_view image = linetable_image(line);
    put_tag_n(record, name, line, asm_path, image.data(), image.size(), kind);
}

void report_defined(const char *name, long line)
{
    if (is_defined(name))
        report(name, line);
}

void report_token(const asm_lexeme &lx, tag_kind kind = KIND_NONE) { report(name_of(lx), lx.line, kind); }

void report_token_defined(const asm_lexeme &lx) { report_defined(name_of(lx), lx.line); }

// lx holds the tokens of the shape, in order. With extended (-x, out of
// dead code) a #define without arguments is a definition without -d too:
// the preprocessor defines it.
void run_action(line_rule rule, const asm_lexeme *lx, bool extended = false)
{
    if (target == TARGET_DEF) {
        switch (rule) {
        case LINE_ENTRY:
            report_token(lx[2], KIND_FUNCTION);
            break;
        case LINE_DEFINE_MACRO:
            report_token(lx[1], KIND_MACRO);
            break;
        case LINE_DEFINE:
            if (opt_define || extended)
                report_token(lx[1], KIND_MACRO);
            break;
        case LINE_UNDEF:
            if (opt_define)
                report_token(lx[1], KIND_MACRO);
            break;
        default:
            break;
        }
        return;
    }
    switch (rule) {
    case LINE_ENTRY:
        report_token_defined(lx[0]);
        break;
    case LINE_CALL: {
        // A C function called from assembly carries its leading underscore.
        const char *name = name_of(lx[1]);
        auto next = static_cast<unsigned char>(name[1]);
        bool word_start = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '_' || next >= 128;
        if (name[0] == '_' && word_start)
            report_defined(name + 1, lx[1].line);
        break;
    }
    case LINE_CALL_EXT:
        report_token_defined(lx[1]);
        report_token_defined(lx[3]);
        break;
    default:
        break;
    }
}

// -x: the definitions and calls the six shapes leave out. A line is seen
// by its first few tokens, kept whole so that the classic shapes and these
// read the same line.

// Macros that declare a symbol by their first argument, as ENTRY does,
// with the kind of what they declare: functions, code entered otherwise
// (labels) and data (variables).
constexpr int F = KIND_FUNCTION, L = KIND_LABEL, V = KIND_VARIABLE;
// clang-format off
constexpr word_code entry_macros[] = {
    {"SYM_FUNC_START", F},         {"SYM_FUNC_START_LOCAL", F},         {"SYM_FUNC_START_ALIAS", F},
    {"SYM_FUNC_START_LOCAL_ALIAS", F}, {"SYM_FUNC_START_WEAK", F},       {"SYM_FUNC_START_NOALIGN", F},
    {"SYM_FUNC_START_LOCAL_NOALIGN", F}, {"SYM_FUNC_START_WEAK_NOALIGN", F}, {"SYM_TYPED_FUNC_START", F},
    {"SYM_CODE_START", L},         {"SYM_CODE_START_LOCAL", L},         {"SYM_CODE_START_NOALIGN", L},
    {"SYM_CODE_START_LOCAL_NOALIGN", L}, {"SYM_DATA_START", V},         {"SYM_DATA_START_LOCAL", V},
    {"SYM_DATA", V},               {"SYM_DATA_LOCAL", V},               {"SYM_INNER_LABEL", L},
    {"SYM_INNER_LABEL_ALIGN", L},  {"_GLOBAL", F},                      {"_GLOBAL_TOC", F},
    {"LEAF", F},                   {"NESTED", F},                       {"GLOBAL", F},
    {"FEXPORT", F},                {"ENTRY_CFI", F},
};
// clang-format on
constexpr word_table<std::size(entry_macros)> entry_macro_table(entry_macros);

// Calls and jumps whose operand names a function ("call" and "jsr" come as
// ASM_CALL).
// clang-format off
constexpr word_code branch_words[] = {
    {"calll", 1}, {"callq", 1}, {"jmp", 1}, {"jmpl", 1}, {"jmpq", 1}, {"bl", 1},   {"blx", 1},  {"b", 1},
    {"bal", 1},   {"bra", 1},   {"bsr", 1}, {"jbsr", 1}, {"jal", 1},  {"j", 1},    {"tail", 1},
};
// clang-format on
constexpr word_table<std::size(branch_words)> branch_table(branch_words);

constexpr size_t LINE_TOKENS = 8;

struct line_token {
    int code;
    asm_lexeme lx;
};

// t is an ASM_SYMBOL in both.
bool is_word(const line_token &t, const char *word) { return std::strcmp(name_of(t.lx), word) == 0; }

// The code of t's word in the table, or 0.
int in_table(const line_token &t, const auto &table)
{
    const char *name = name_of(t.lx);
    return table.find(name, static_cast<int>(std::strlen(name)));
}

// .set NAME, value and its synonyms (.set alone sets an assembler option).
// clang-format off
constexpr word_code set_words[] = {{"set", 1}, {"equ", 1}, {"equiv", 1}, {"eqv", 1}};
// clang-format on
constexpr word_table<std::size(set_words)> set_table(set_words);

// The name starts its line: a label, not text after blanks or a comment.
bool at_column_0(const asm_lexeme &lx)
{
    const char *name = name_of(lx);
    const char *line = linetable_get(lx.line, nullptr);
    return line != nullptr && std::strncmp(line, name, std::strlen(name)) == 0;
}

// The operand of a call: _name as name when that is defined (a C function
// called from assembly), else the name as written.
void report_callee(const asm_lexeme &lx)
{
    const char *name = name_of(lx);
    auto next = static_cast<unsigned char>(name[1]);
    bool word_start = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '_' || next >= 128;
    if (name[0] == '_' && word_start && is_defined(name + 1))
        report(name + 1, lx.line);
    else
        report_defined(name, lx.line);
}

// The classic shape the first n tokens of a line begin with, if any.
void run_classic(const line_token *t, size_t n, bool extended = false)
{
    for (const line_shape &shape : shapes) {
        size_t k = 0;
        while (k < shape.length && k < n && t[k].code == shape.tokens[k])
            k++;
        if (k == shape.length) {
            std::array<asm_lexeme, SHAPE_MAX> lx{};
            for (k = 0; k < shape.length; k++)
                lx[k] = t[k].lx;
            run_action(shape.rule, lx.data(), extended);
            return;
        }
    }
}

// -x: where a line of n tokens, n > 0, declares a name, the index of its
// token (n when it declares none), and its kind. A .macro line is all
// declaration (its arguments too): the index is then n + 1.
size_t declaration(const line_token *t, size_t n, tag_kind *kind)
{
    auto code = [&](size_t i) { return i < n ? t[i].code : ASM_NEWLINE; };
    int first = t[0].code;
    if (first == ASM_ENTRY) {
        *kind = KIND_FUNCTION;
        return code(1) == '(' && code(2) == ASM_SYMBOL && code(3) == ')' ? 2 : n;
    }
    if (first == ASM_SYMBOL) {
        if (code(1) == '(' && code(2) == ASM_SYMBOL && (code(3) == ')' || code(3) == ',')) {
            int entry = in_table(t[0], entry_macro_table);
            *kind = static_cast<tag_kind>(entry);
            return entry != 0 ? 2 : n;
        }
        if (code(1) == ':') {
            *kind = KIND_LABEL;
            return at_column_0(t[0].lx) ? 0 : n;
        }
        *kind = KIND_CONSTANT;
        return code(1) == '=' && code(2) != '=' ? 0 : n;
    }
    if (first == '.' && code(1) == ASM_SYMBOL && code(2) == ASM_SYMBOL && t[2].lx.before != '.') {
        if (code(3) != '\\' && is_word(t[1], "macro")) {
            // .macro name\arg names a macro after an argument: no name as written.
            *kind = KIND_MACRO;
            return n + 1;
        }
        *kind = KIND_CONSTANT;
        return code(3) == ',' && in_table(t[1], set_table) ? 2 : n;
    }
    return n;
}

// -x: the definitions of a line of n tokens, n > 0 (its first LINE_TOKENS
// kept). The cheap tests of token codes come first: most lines are
// instructions.
void run_definitions(const line_token *t, size_t n)
{
    int first = t[0].code;
    if (first == ASM_ENTRY || first == ASM_DEFINE || first == ASM_UNDEF) {
        run_classic(t, n, true);
        return;
    }
    if (first != ASM_SYMBOL && first != '.')
        return;
    tag_kind kind = KIND_NONE;
    size_t at = declaration(t, n, &kind);
    if (at < n)
        report_token(t[at].lx, kind);
    else if (at == n + 1)
        report_token(t[2].lx, kind);
}

// name is one of the parameters of the function-like #define whose
// tokens end at t[end - 1], its ")".
bool is_parameter(const line_token *t, size_t end, const char *name)
{
    for (size_t i = 2; i + 1 < end; i++)
        if (t[i].code == ASM_SYMBOL && std::strcmp(name_of(t[i].lx), name) == 0)
            return true;
    return false;
}

// -x: the references of a whole line of n tokens, n > 0: every name that
// KDEFS defines, but where the line declares it (and the arguments of a
// .macro or a function-like #define). The operand of a call is taken
// without its leading "_" when that is defined (a C function).
void run_references(const line_token *t, size_t n)
{
    size_t from = 0;
    size_t declared = n;
    size_t params = 0;  // a function-like #define's parameters: t[2] to t[from - 1]
    int first = t[0].code;
    if (first == ASM_DIRECTIVE) {
        // Only conditions name symbols; #include names files.
        auto directive = static_cast<int>(t[0].lx.value);
        if (directive != PP_IF && directive != PP_IFDEF && directive != PP_IFNDEF && directive != PP_ELIF)
            return;
    } else if (first == ASM_UNDEF) {
        return;
    } else if (first == ASM_DEFINE) {
        from = 2;
        if (n > 1 && t[1].code == ASM_MACRO) {
            while (from < n && t[from - 1].code != ')')
                from++;
            params = from;
        }
    } else {
        tag_kind kind = KIND_NONE;
        declared = declaration(t, n, &kind);
        if (declared == n + 1)
            return;
    }
    bool callee = false;
    for (size_t i = from; i < n; i++) {
        const line_token &u = t[i];
        // An instruction begins its line or follows a label.
        bool operand = callee;
        bool mnemonic = i == 0 || t[i - 1].code == ':';
        callee = mnemonic && (u.code == ASM_CALL || (u.code == ASM_SYMBOL && in_table(u, branch_table)));
        if (i == declared || (u.code != ASM_SYMBOL && u.code != ASM_EXT && u.code != ASM_ENTRY && u.code != ASM_MACRO))
            continue;
        char before = u.lx.before;
        if ((before >= '0' && before <= '9') || before == '.' || before == '%' || before == '\\')
            continue;
        if (params > 0 && is_parameter(t, params, name_of(u.lx)))
            continue;
        if (operand && u.code == ASM_SYMBOL)
            report_callee(u.lx);
        else
            report_token_defined(u.lx);
    }
}

// The line is "#if 0", a comment after it or not.
bool is_if_zero(const line_token *t, size_t n)
{
    if (n != 2 || t[0].code != ASM_DIRECTIVE || t[0].lx.value != PP_IF || t[1].code != ASM_LITERAL)
        return false;
    // The literal as written (the text ends with a NUL, so a short line
    // stops every comparison).
    const char *p = linetable_get(t[0].lx.line, nullptr);
    p += std::strspn(p, " \t");
    if (*p != '#')
        return false;
    p += 1 + std::strspn(p + 1, " \t");
    if (std::strncmp(p, "if", 2) != 0)
        return false;
    p += 2 + std::strspn(p + 2, " \t");
    size_t zeros = std::strspn(p, "0");
    return zeros > 0 && !(std::isalnum(static_cast<unsigned char>(p[zeros])) || p[zeros] == '.' || p[zeros] == '_');
}

// The lines of an "#if 0" group up to its #else, #elif or #endif are never
// assembled: they give no label, macro or call of their own, only what the
// classic shapes read there.
struct dead_code {
    bool on = false;
    int depth = 0;  // groups opened inside it
};

// Whether the line of n tokens, n > 0, is dead code; follows the
// conditional directives.
bool in_dead_code(dead_code &d, const line_token *t, size_t n)
{
    if (t[0].code != ASM_DIRECTIVE)
        return d.on;
    auto code = static_cast<int>(t[0].lx.value);
    if (!d.on) {
        if (is_if_zero(t, n))
            d = {true, 0};
        return false;
    }
    if (code == PP_IF || code == PP_IFDEF || code == PP_IFNDEF)
        d.depth++;
    else if (code == PP_ENDIF && d.depth > 0)
        d.depth--;
    else if (code == PP_ENDIF || ((code == PP_ELSE || code == PP_ELIF) && d.depth == 0))
        d.on = false;
    return true;
}

void parse_extended()
{
    // Definitions need a line's first tokens, references all of them.
    std::array<line_token, LINE_TOKENS> first{};
    static std::vector<line_token> whole;
    bool all = target != TARGET_DEF;
    dead_code dead;
    for (;;) {
        size_t n = 0;
        int token;
        asm_lexeme next{};
        whole.clear();
        while ((token = asm_next_token(&next)) != ASM_NEWLINE && token != ASM_EOF) {
            if (all)
                whole.push_back({token, next});
            else if (n < LINE_TOKENS)
                first[n] = {token, next};
            n++;
        }
        const line_token *t = all ? whole.data() : first.data();
        size_t kept = all || n < LINE_TOKENS ? n : LINE_TOKENS;
        if (n > 0) {
            if (in_dead_code(dead, t, kept))
                run_classic(t, kept);
            else if (all)
                run_references(t, kept);
            else
                run_definitions(t, kept);
        }
        strbuf_reset(asm_text);
        if (token == ASM_EOF)
            return;
    }
}

}  // namespace

void asm_parse()
{
    if (opt_extended) {
        parse_extended();
        return;
    }
    std::array<asm_lexeme, SHAPE_MAX> lx{};
    for (;;) {
        // The shapes the line's tokens still fit, and the one they complete.
        unsigned live = ALL_SHAPES;
        const line_shape *done = nullptr;
        size_t count = 0;
        int token;
        asm_lexeme next{};
        while ((token = asm_next_token(&next)) != ASM_NEWLINE && token != ASM_EOF) {
            if (done != nullptr || live == 0)
                continue;
            for (size_t i = 0; i < std::size(shapes); i++) {
                if (!(live >> i & 1))
                    continue;
                if (shapes[i].tokens[count] != token)
                    live &= ~(1u << i);
                else if (shapes[i].length == count + 1)
                    done = &shapes[i];
            }
            lx[count++] = next;
        }
        // The end of the file ends a last line as its newline would.
        if (done != nullptr)
            run_action(done->rule, lx.data());
        strbuf_reset(asm_text);
        if (token == ASM_EOF)
            return;
    }
}

void parse_asm(const char *path)
{
    if (opt_symbol)
        return;
    target = output_target();
    if (linetable_open(path) < 0) {
        record_unopened(path);
        return;
    }
    asm_path = path;
    asm_text = strbuf_open(0);
    asm_scan_reset();
    asm_parse();
    strbuf_close(asm_text);
    asm_text = nullptr;
    linetable_close();
}
