// The assembly handler: each line is recognised by its first tokens as one
// of six shapes, and a recognised line reports its names when its newline
// arrives. Everything else on a line, and every other line, is passed over.
#include "parser/asm/asm.h"

#include <array>
#include <cstdio>

#include "parser/record.h"
#include "util/diag.h"
#include "util/dbop.h"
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

constexpr line_shape shapes[] = {
    {LINE_ENTRY, {ASM_ENTRY, '(', ASM_SYMBOL, ')'}, 4},
    {LINE_CALL, {ASM_CALL, ASM_SYMBOL}, 2},
    {LINE_CALL_EXT, {ASM_CALL, ASM_EXT, '(', ASM_SYMBOL, ')'}, 5},
    {LINE_DEFINE, {ASM_DEFINE, ASM_SYMBOL}, 2},
    {LINE_DEFINE_MACRO, {ASM_DEFINE, ASM_MACRO}, 2},
    {LINE_UNDEF, {ASM_UNDEF, ASM_SYMBOL}, 2},
};
constexpr unsigned ALL_SHAPES = (1u << std::size(shapes)) - 1;

int target;

const char *name_of(const asm_lexeme &lx)
{
    if (lx.value >= strbuf_getlen(asm_text))
        die("BUG!!");
    return asm_text->sbuf + lx.value;
}

void report(const char *name, long line)
{
    if (opt_no_tags)
        return;
    put_tag_head(name, line, asm_path);
    linetable_print(stdout, line);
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
        case LINE_ENTRY: report_token(lx[2]); break;
        case LINE_DEFINE_MACRO: report_token(lx[1]); break;
        case LINE_DEFINE:
        case LINE_UNDEF:
            if (opt_define)
                report_token(lx[1]);
            break;
        default: break;
        }
        return;
    }
    switch (rule) {
    case LINE_ENTRY: report_token_defined(lx[0]); break;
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
    default: break;
    }
}

}  // namespace

void asm_parse()
{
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
    if (linetable_open(path) < 0)
        die("'%s' cannot open.", path);
    asm_path = path;
    asm_text = strbuf_open(0);
    asm_scan_reset();
    asm_parse();
    strbuf_close(asm_text);
    asm_text = nullptr;
    linetable_close();
}
