// The assembly scanner, token by token.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/asm/asm.h"
#include "parser/shared/directives.h"
#include "tests/unit/temp_file.h"
#include "util/diag.h"
#include "util/linetable.h"
#include "util/strbuf.h"

namespace {

using namespace std::string_literals;
using V = std::vector<std::string>;

std::string dir(int code, long line) { return "dir:" + std::to_string(code) + "@" + std::to_string(line); }

// One token as text: "entry:NAME@LINE" for the tokens that keep their text,
// "dir:CODE@LINE" for a directive (CODE 0 for a bare "#"), "call", "lit",
// "define", "undef", "nl", "nul", or the character.
std::string show(int code, const asm_lexeme &lx)
{
    auto with_text = [&](const char *kind) {
        return std::string(kind) + ":" + (asm_text->sbuf + lx.value) + "@" + std::to_string(lx.line);
    };
    switch (code) {
    case ASM_ENTRY:
        return with_text("entry");
    case ASM_EXT:
        return with_text("ext");
    case ASM_MACRO:
        return with_text("macro");
    case ASM_SYMBOL:
        return with_text("sym");
    case ASM_CALL:
        return "call";
    case ASM_LITERAL:
        return "lit";
    case ASM_DEFINE:
        return "define";
    case ASM_UNDEF:
        return "undef";
    case ASM_DIRECTIVE:
        return "dir:" + std::to_string(lx.value) + "@" + std::to_string(lx.line);
    case ASM_NEWLINE:
        return "nl";
    case ASM_NUL:
        return "nul";
    default:
        return std::string(1, static_cast<char>(code));
    }
}

V tokens(const std::string &input)
{
    temp_file f(input);
    EXPECT_EQ(linetable_open(f.path.c_str()), 0);
    asm_path = f.path.c_str();
    asm_text = strbuf_open(0);
    asm_scan_reset();
    V out;
    asm_lexeme lx{};
    int code;
    while ((code = asm_next_token(&lx)) != ASM_EOF)
        out.push_back(show(code, lx));
    strbuf_close(asm_text);
    asm_text = nullptr;
    linetable_close();
    return out;
}

TEST(AsmScanner, Tokens)
{
    struct {
        std::string input;
        V want;
    } cases[] = {
        // entry macros count at column 0 only; keywords are whole words
        {"ENTRY(foo)\n", {"entry:ENTRY@1", "(", "sym:foo@1", ")", "nl"}},
        {" ENTRY(foo)\n", {"sym:ENTRY@1", "(", "sym:foo@1", ")", "nl"}},
        {"ALTENTRY C_ENTRY\nC_SYMBOL_NAME GLOBAL_ENTRY\nJSBENTRY\nNENTRY\n",
         {"entry:ALTENTRY@1", "sym:C_ENTRY@1", "nl", "entry:C_SYMBOL_NAME@2", "sym:GLOBAL_ENTRY@2", "nl",
          "entry:JSBENTRY@3", "nl", "entry:NENTRY@4", "nl"}},
        {"ENTRY2 EXTRA callq call.x\n", {"sym:ENTRY2@1", "sym:EXTRA@1", "sym:callq@1", "call", ".", "sym:x@1", "nl"}},
        {"\tcall\t_foo\n\tjsr x\n\tCALL y\n",
         {"call", "sym:_foo@1", "nl", "call", "sym:x@2", "nl", "sym:CALL@3", "sym:y@3", "nl"}},
        {"  EXT(a) C_LABEL SYMBOL_NAME\n",
         {"ext:EXT@1", "(", "sym:a@1", ")", "ext:C_LABEL@1", "ext:SYMBOL_NAME@1", "nl"}},
        {"\xc3\xa9t\xc3\xa9: _x9\n", {"sym:\xc3\xa9t\xc3\xa9@1", ":", "sym:_x9@1", "nl"}},
        // directive lines
        {"  #  define  X(a) a\n", {"define", "macro:X@1", "(", "sym:a@1", ")", "sym:a@1", "nl"}},
        {"#define X (a)\n", {"define", "sym:X@1", "(", "sym:a@1", ")", "nl"}},
        {"#undef X\n", {"undef", "sym:X@1", "nl"}},
        {"#include <a.h>\n", {dir(PP_INCLUDE, 1), "<", "sym:a@1", ".", "sym:h@1", ">", "nl"}},
        {"#if defined(X) && call\n",
         {dir(PP_IF, 1), "macro:defined@1", "(", "sym:X@1", ")", "&", "&", "sym:call@1", "nl"}},
        {"#pragmo x\ny\n", {"nl", "sym:y@2", "nl"}},
        {"#defined X\n", {"nl"}},
        {"#\n# 1 \"a.S\"\n", {dir(0, 1), "nl", dir(0, 2), "lit", "lit", "nl"}},
        {"/* a\n */\n# endif\n  #\telse\n", {"nl", dir(PP_ENDIF, 3), "nl", dir(PP_ELSE, 4), "nl"}},
        {"x # y\n", {"sym:x@1", "#", "sym:y@1", "nl"}},
        {" \v#define X\n", {"#", "sym:define@1", "sym:X@1", "nl"}},
        {"#define A /* one\n two */ B\n", {"define", "sym:A@1", "sym:B@2", "nl"}},
        {"#define A // x\nB\n", {"define", "sym:A@1", "nl", "sym:B@2", "nl"}},
        {"#define A \"x\nB\n", {"define", "sym:A@1", "lit", "nl", "sym:B@2", "nl"}},
        // comments join lines; the counter still counts their newlines
        {"/* a\nb\nc */ x\n", {"sym:x@3", "nl"}},
        {"/* ** / *\n**/x /***/y\n", {"sym:x@2", "sym:y@2", "nl"}},
        {"/* a\n*/ENTRY(x)\n", {"sym:ENTRY@2", "(", "sym:x@2", ")", "nl"}},
        {"a // c \\\nskipped\nx\n", {"sym:a@1", "nl", "sym:x@3", "nl"}},
        {"a // c \\x\nb\n", {"sym:a@1", "nl", "sym:b@2", "nl"}},
        {"a / b\n", {"sym:a@1", "/", "sym:b@1", "nl"}},
        // backslash-newline continues a line; the next line starts a line all the same
        {"a \\\nb\n", {"sym:a@1", "sym:b@2", "nl"}},
        {"x \\\nENTRY(y)\n", {"sym:x@1", "entry:ENTRY@2", "(", "sym:y@2", ")", "nl"}},
        {"a \\ b\n", {"sym:a@1", "\\", "sym:b@1", "nl"}},
        // strings and character literals
        {"\"abc\nx\n", {"lit", "nl", "sym:x@2", "nl"}},
        {"\"a\\\"b\" x \"c\\\nd\" y\n", {"lit", "sym:x@1", "lit", "sym:y@2", "nl"}},
        {"'a' 'b\n'\\'' z\n", {"lit", "lit", "nl", "lit", "sym:z@2", "nl"}},
        {"\"/* x */\" y\n", {"lit", "sym:y@1", "nl"}},
        // numbers
        {"0x10 1.5e-3 10L .5 1. 1e5 2.5E+ 7.25L\n",
         {"lit", "sym:x10@1", "lit", "lit", "lit", "lit", ".", "lit", "sym:e5@1", "lit", "sym:E@1", "+", "lit",
          "sym:L@1", "nl"}},
        // stray bytes: a NUL is a character like any other, a lone CR too
        {"a\0b\n"s, {"sym:a@1", "nul", "sym:b@1", "nl"}},
        {"a\r b\r\nc\n", {"sym:a@1", "\r", "sym:b@1", "nl", "sym:c@2", "nl"}},
        // the end of the file ends whatever is open
        {"x /* y", {"sym:x@1"}},
        {"\"ab\\", {}},
        {"a // b\\", {"sym:a@1"}},
        {"#define", {"define"}},
        {"ENTRY(last)", {"entry:ENTRY@1", "(", "sym:last@1", ")"}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tokens(c.input), c.want) << "input: " << c.input;
}

// Tokens and lines across the 8192-byte blocks the scanner reads.
TEST(AsmScanner, BlockBoundaries)
{
    // A line that ends exactly at the end of the first block: the next block
    // begins a line.
    std::string filler(8191, ';');
    V got = tokens(filler + "\n#define X(a)\n");
    V want(8191, ";");
    want.insert(want.end(), {"nl", "define", "macro:X@2", "(", "sym:a@2", ")", "nl"});
    EXPECT_EQ(got, want);

    // Each case puts its token across the first boundary.
    std::string big(20000, 'w');
    struct {
        std::string input;
        V want;
    } cases[] = {
        {std::string(8190, ' ') + "abcd\n", {"sym:abcd@1", "nl"}},
        {std::string(8191, ' ') + "/* x */ y\n", {"sym:y@1", "nl"}},
        {std::string(8191, ' ') + "// x\ny\n", {"nl", "sym:y@2", "nl"}},
        {std::string(8190, ' ') + "1.5e-3 z\n", {"lit", "sym:z@1", "nl"}},
        {"/*" + std::string(9000, '*') + "/ y\n", {"sym:y@1", "nl"}},
        // Built by appending: GCC 12 at -O3 takes "..." + std::string(...)
        // here for an overlapping copy (-Wrestrict), a false alarm.
        {std::string(1, '"').append(9000, 'x').append("\" y\n"), {"lit", "sym:y@1", "nl"}},
        {"#define " + big + "(a)\n", {"define", "macro:" + big + "@1", "(", "sym:a@1", ")", "nl"}},
        {std::string(10000, ' ') + "#define Y(b)\n", {"define", "macro:Y@1", "(", "sym:b@1", ")", "nl"}},
        {std::string(8191, ' ') + "\\\nb\n", {"sym:b@2", "nl"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tokens(c.input), c.want) << "input of " << c.input.size() << " bytes";
}

// Every file starts at line 1 in the initial state, whatever the last one
// left open.
TEST(AsmScanner, ResetPerFile)
{
    EXPECT_EQ(tokens("#define A /* open\n\n"), (V{"define", "sym:A@1"}));
    EXPECT_EQ(tokens("ENTRY(b)\n"), (V{"entry:ENTRY@1", "(", "sym:b@1", ")", "nl"}));
}

}  // namespace
