// The assembly handler: each line is recognised by its first tokens as one
// of six shapes, and a recognised line reports its names when its newline
// arrives. Everything else on a line, and every other line, is passed over.
#include "parser/asm/asm.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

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

void report_token(const asm_lexeme &lx) { report(name_of(lx), lx.line); }

void report_token_defined(const asm_lexeme &lx) { report_defined(name_of(lx), lx.line); }

// lx holds the tokens of the shape, in order.
void run_action(line_rule rule, const asm_lexeme *lx)
{
    if (target == TARGET_DEF) {
        switch (rule) {
        case LINE_ENTRY:
            report_token(lx[2]);
            break;
        case LINE_DEFINE_MACRO:
            report_token(lx[1]);
            break;
        case LINE_DEFINE:
        case LINE_UNDEF:
            if (opt_define)
                report_token(lx[1]);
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

// Macros that declare a symbol by their first argument, as ENTRY does.
// clang-format off
constexpr word_code entry_macros[] = {
    {"SYM_FUNC_START", 1},         {"SYM_FUNC_START_LOCAL", 1},         {"SYM_FUNC_START_ALIAS", 1},
    {"SYM_FUNC_START_LOCAL_ALIAS", 1}, {"SYM_FUNC_START_WEAK", 1},       {"SYM_FUNC_START_NOALIGN", 1},
    {"SYM_FUNC_START_LOCAL_NOALIGN", 1}, {"SYM_FUNC_START_WEAK_NOALIGN", 1}, {"SYM_TYPED_FUNC_START", 1},
    {"SYM_CODE_START", 1},         {"SYM_CODE_START_LOCAL", 1},         {"SYM_CODE_START_NOALIGN", 1},
    {"SYM_CODE_START_LOCAL_NOALIGN", 1}, {"SYM_DATA_START", 1},         {"SYM_DATA_START_LOCAL", 1},
    {"SYM_DATA", 1},               {"SYM_DATA_LOCAL", 1},               {"SYM_INNER_LABEL", 1},
    {"SYM_INNER_LABEL_ALIGN", 1},  {"_GLOBAL", 1},                      {"_GLOBAL_TOC", 1},
    {"LEAF", 1},                   {"NESTED", 1},                       {"GLOBAL", 1},
    {"FEXPORT", 1},                {"ENTRY_CFI", 1},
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

bool in_table(const line_token &t, const auto &table)
{
    const char *name = name_of(t.lx);
    return table.find(name, static_cast<int>(std::strlen(name))) != 0;
}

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
void run_classic(const line_token *t, size_t n)
{
    for (const line_shape &shape : shapes) {
        size_t k = 0;
        while (k < shape.length && k < n && t[k].code == shape.tokens[k])
            k++;
        if (k == shape.length) {
            std::array<asm_lexeme, SHAPE_MAX> lx{};
            for (k = 0; k < shape.length; k++)
                lx[k] = t[k].lx;
            run_action(shape.rule, lx.data());
            return;
        }
    }
}

// The first n tokens of a line, n > 0 (at most LINE_TOKENS kept). The
// cheap tests of token codes come first: most lines are instructions.
void run_extended(const line_token *t, size_t n)
{
    // Tokens past the n of the line read as its newline.
    auto code = [&](size_t i) { return i < n ? t[i].code : ASM_NEWLINE; };
    int first = t[0].code;
    if (first == ASM_ENTRY || first == ASM_DEFINE || first == ASM_UNDEF) {
        // The classic shapes but the calls, which are read below.
        run_classic(t, n);
        return;
    }
    bool entry = first == ASM_SYMBOL && code(1) == '(' && code(2) == ASM_SYMBOL && (code(3) == ')' || code(3) == ',') &&
                 in_table(t[0], entry_macro_table);
    if (target == TARGET_DEF) {
        if (entry)
            report_token(t[2].lx);
        else if (first == ASM_SYMBOL && code(1) == ':' && at_column_0(t[0].lx))
            report_token(t[0].lx);
        else if (first == '.' && code(1) == ASM_SYMBOL && code(2) == ASM_SYMBOL && code(3) != '\\' &&
                 is_word(t[1], "macro"))
            // .macro name\arg names a macro after an argument: no name as written.
            report_token(t[2].lx);
        return;
    }
    if (entry) {
        report_token_defined(t[0].lx);
        return;
    }
    // A label may stand before the call.
    size_t i = (first == ASM_SYMBOL || first == ASM_LITERAL) && code(1) == ':' ? 2 : 0;
    int operand = code(i + 1);
    if (operand != ASM_SYMBOL && operand != ASM_EXT)
        return;
    if (code(i) != ASM_CALL && !(code(i) == ASM_SYMBOL && in_table(t[i], branch_table)))
        return;
    if (operand == ASM_SYMBOL) {
        report_callee(t[i + 1].lx);
    } else if (code(i + 2) == '(' && code(i + 3) == ASM_SYMBOL && code(i + 4) == ')') {
        report_token_defined(t[i + 1].lx);
        report_token_defined(t[i + 3].lx);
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
    std::array<line_token, LINE_TOKENS> t{};
    dead_code dead;
    for (;;) {
        size_t n = 0;
        int token;
        asm_lexeme next{};
        while ((token = asm_next_token(&next)) != ASM_NEWLINE && token != ASM_EOF)
            if (n < LINE_TOKENS)
                t[n++] = {token, next};
        if (n > 0) {
            if (in_dead_code(dead, t.data(), n))
                run_classic(t.data(), n);
            else
                run_extended(t.data(), n);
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
