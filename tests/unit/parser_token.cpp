// The C-family tokenizer, token by token.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "parser/c/c.h"
#include "tests/unit/temp_file.h"
#include "util/diag.h"
#include "util/token.h"

namespace {

// Fatal messages name the program, as they do in kdefs-parser.
[[maybe_unused]] const bool diag_named = (diag_setup("kdefs-parser", nullptr), true);

// Bits OR'ed into a case's modes; open_with maps each to one of the tokenizer's global mode
// switches.
enum mode_bits { NL = 1, DIR = 2, YACC = 4, SCOPE = 8 };

// Sets all four switches every time, clearing the unset ones, so a mode from an earlier case never
// carries over; token_open gives 1 on success and 0 on failure.
void open_with(const temp_file &f, int modes)
{
    ASSERT_EQ(token_open(f.path.c_str()), 1);
    token_newline_mode = (modes & NL) != 0;
    token_directive_mode = (modes & DIR) != 0;
    token_yacc_mode = (modes & YACC) != 0;
    token_scope_mode = (modes & SCOPE) != 0;
}

// A lookup that knows the C table and "::".
int lookup(const char *word, int len)
{
    // Gives "::" the code 5000 ahead of the C table, so scope mode can be seen reporting the pair
    // as a keyword code; every other word falls through to c_reserved_word.
    if (len == 2 && std::memcmp(word, "::", 2) == 0)
        return 5000;
    return c_reserved_word(word, len);
}

// One token as text: "w:name", "k:code:text", "nl", or the character.
std::string show(int code)
{
    if (code == TOKEN_SYMBOL)
        return std::string("w:") + token_text;
    if (code == TOKEN_NEWLINE)
        return "nl";
    // Codes above 255 are those lookup returned, shown with the code and token_text, e.g.
    // "k:2028:if"; smaller codes are the character itself, such as "{".
    if (code > 255)
        return "k:" + std::to_string(code) + ":" + token_text;
    return std::string(1, static_cast<char>(code));
}

// Tokenizes all of input under the given modes. With set nullptr every punctuation character comes
// back; with a set such as "{}=;" only those do, so "a = b(c);" loses "(" and ")" while words
// still come through.
std::vector<std::string> tokens(const std::string &input, int modes, const char *set)
{
    temp_file f(input);
    open_with(f, modes);
    std::vector<std::string> out;
    int c;
    // token_close after the loop leaves no file open for the next case.
    while ((c = token_next(set, lookup)) != TOKEN_EOF)
        out.push_back(show(c));
    token_close();
    return out;
}

using V = std::vector<std::string>;

struct token_case {
    const char *name;
    std::string input;
    int modes;
    // Punctuation to report; nullptr reports all.
    const char *set;
    V want;
};

// 600 bytes, well past the 511 a word keeps.
const std::string long_word(600, 'a');

// Literals and comments yield nothing; a number is skipped up to a byte it cannot take, so "1_000"
// leaves the word "_000". A word keeps 511 bytes, and a directive word counts its '#' among them,
// so it keeps 510 letters.
const token_case token_cases[] = {
    {"interested set", "a = b(c);", 0, "{}=;", {"w:a", "=", "w:b", "w:c", ";"}},
    {"all punctuation without a set", "a = b(c);", 0, nullptr, {"w:a", "=", "w:b", "(", "w:c", ")", ";"}},
    {"literal holding a comment opener", "\"/* x\" /* y */ w", 0, nullptr, {"w:w"}},
    {"line comment keeps its line end", "a // c {\nb", NL, nullptr, {"w:a", "nl", "w:b", "nl"}},
    {"block comment across lines", "a /* {\n } */ b", NL, nullptr, {"w:a", "w:b", "nl"}},
    {"block comment closed by **/", "/***/x", 0, nullptr, {"w:x"}},
    {"unterminated block comment", "a /* b\nc", NL, nullptr, {"w:a"}},
    {"comment opener at the end of the file", "a /*", NL, nullptr, {"w:a"}},
    {"the star of the opener does not close", "a /*/ b */ c", 0, nullptr, {"w:a", "w:c"}},
    {"star and slash on two lines do not close", "/* x *\n/ y */ z", NL, nullptr, {"w:z", "nl"}},
    {"block comment over CRLF lines", "a /* x\r\n y\r\n */ b\r\nc", NL, nullptr, {"w:a", "w:b", "nl", "w:c", "nl"}},
    {"block comment closed on the last line", "a /* x\n */b", NL, nullptr, {"w:a", "w:b", "nl"}},
    {"wide literals", "L\"abc\" L'a' Lx", 0, nullptr, {"w:Lx"}},
    {"numbers", "12.5e3 0x1f 1_000 z", 0, nullptr, {"w:_000", "w:z"}},
    {"escaped quote in a literal", "\"a\\\"b\" c", 0, nullptr, {"w:c"}},
    {"string literal across a line end", "\"a\nb\" c", NL, nullptr, {"w:c", "nl"}},
    {"apostrophe literal ends at the line end", "x 'ab\ny", NL, nullptr, {"w:x", "nl", "w:y", "nl"}},
    {"unterminated literal", "a \"bc", 0, nullptr, {"w:a"}},
    {"backslash at a line end continues a literal", "\"a\\\nb\" c", NL, nullptr, {"w:c", "nl"}},
    {"backslash at a line end continues an apostrophe literal", "x '\\\ny' z", NL, nullptr, {"w:x", "w:z", "nl"}},
    {"escaped quote after sixteen bytes", "\"" + std::string(15, 'a') + "\\\"b\" w", 0, nullptr, {"w:w"}},
    {"escaped backslash after sixteen bytes", "\"" + std::string(15, 'a') + "\\\\\" w", 0, nullptr, {"w:w"}},
    {"escapes in a row", "\"\\u0041\\u0042\\\\\\\"\" w '\\'' v", 0, nullptr, {"w:w", "w:v"}},
    {"slash alone is dropped", "a/b", 0, nullptr, {"w:a", "w:b"}},
    {"backslash drops the next character", "a\\{b", 0, nullptr, {"w:a", "w:b"}},
    {"backslash-newline joins lines",
     "#define A 1 \\\n 2\nB",
     NL | DIR,
     nullptr,
     {"k:3003:#define", "w:A", "nl", "w:B", "nl"}},
    {"directive with blanks", "  #  define X", DIR, nullptr, {"k:3003:#define", "w:X"}},
    {"hash inside a line is dropped", "a # b", DIR, nullptr, {"w:a", "w:b"}},
    {"hash after a continued line is dropped", "x \\\n# define Y", DIR, nullptr, {"w:x", "w:define", "w:Y"}},
    {"hash without directive mode", "# define", 0, nullptr, {"#", "w:define"}},
    {"comment clears the prefix", "# /**/ define", DIR, nullptr, {"w:define"}},
    {"unknown directive", "#foo", DIR, nullptr, {"w:#foo"}},
    {"token paste", "a ## b", DIR, nullptr, {"w:a", "k:3001:##", "w:b"}},
    {"yacc markers",
     "%%\n%{\n%}\n",
     NL | DIR | YACC,
     nullptr,
     {"k:4001:%%", "nl", "k:4033:%{", "nl", "k:4034:%}", "nl"}},
    {"yacc directive",
     "%token A\n%binary B",
     NL | DIR | YACC,
     nullptr,
     {"k:4027:%token", "w:A", "nl", "k:4017:%binary", "w:B", "nl"}},
    {"yacc percent not in column 0", " %token A\n %%", NL | DIR | YACC, nullptr, {"w:token", "w:A", "nl", "nl"}},
    {"yacc percent before a blank", "% token", YACC, nullptr, {"w:token"}},
    {"percent without yacc mode", "%%", 0, nullptr, {"%", "%"}},
    {"scope pair", "A::B", SCOPE, nullptr, {"w:A", "k:5000:::", "w:B"}},
    {"single colon in scope mode", "a ? b : c", SCOPE, nullptr, {"w:a", "?", "w:b", "w:c"}},
    {"colon without scope mode", "a:b", 0, nullptr, {"w:a", ":", "w:b"}},
    {"bytes above 127 form words", "h\xc3\xa9llo w\xc3\xb6rld", 0, nullptr, {"w:h\xc3\xa9llo", "w:w\xc3\xb6rld"}},
    {"NUL byte is never a token", std::string("a\0b", 3), 0, nullptr, {"w:a", "w:b"}},
    {"carriage return inside a line is blank", "a\rb", 0, nullptr, {"w:a", "w:b"}},
    {"keywords", "if sizeof If", 0, nullptr, {"k:2028:if", "k:2034:sizeof", "w:If"}},
    {"long word keeps 511 characters", long_word + " b", 0, nullptr, {"w:" + long_word.substr(0, 511), "w:b"}},
    {"long directive word", "#" + long_word, DIR, nullptr, {"w:#" + long_word.substr(0, 510)}},
    {"empty file", "", NL, nullptr, {}},
    {"last line without newline", "a", NL, nullptr, {"w:a", "nl"}},
};

class TokenCases : public ::testing::TestWithParam<token_case> {};

// The whole vector is compared, so a missing, extra or reordered token fails.
TEST_P(TokenCases, Yields)
{
    const token_case &c = GetParam();
    EXPECT_EQ(tokens(c.input, c.modes, c.set), c.want);
}

// gtest test names may hold only letters, digits and '_', so every other byte becomes '_':
// "interested set" runs as Table/TokenCases.Yields/interested_set. Names must stay distinct after
// this.
INSTANTIATE_TEST_SUITE_P(Table, TokenCases, ::testing::ValuesIn(token_cases),
                         [](const ::testing::TestParamInfo<token_case> &p) {
                             std::string n = p.param.name;
                             // The cast to unsigned char keeps isalnum defined for bytes above
                             // 127.
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// Each token is checked with the line number and line text it leaves. A CR just before LF is
// dropped from token_line, so "b\r\r\n" shows "b\r", and the last line "c\r" has no LF and keeps
// its CR; a TOKEN_NEWLINE still reports the line it ends.
TEST(Token, LinesAndLineNumbers)
{
    temp_file f("a\r\n\nb\r\r\nc\r");
    open_with(f, NL);
    struct step {
        int code;
        long lineno;
        const char *line;
    };
    const step steps[] = {
        {TOKEN_SYMBOL, 1, "a"},    {TOKEN_NEWLINE, 1, "a"},  {TOKEN_NEWLINE, 2, ""},    {TOKEN_SYMBOL, 3, "b\r"},
        {TOKEN_NEWLINE, 3, "b\r"}, {TOKEN_SYMBOL, 4, "c\r"}, {TOKEN_NEWLINE, 4, "c\r"},
    };
    for (const step &s : steps) {
        EXPECT_EQ(token_next(nullptr, nullptr), s.code);
        EXPECT_EQ(token_lineno, s.lineno);
        ASSERT_NE(token_line, nullptr);
        EXPECT_STREQ(token_line, s.line);
    }
    // At the end token_line becomes null while token_lineno stays on the last line, 4, and a
    // further call gives TOKEN_EOF again.
    EXPECT_EQ(token_next(nullptr, nullptr), TOKEN_EOF);
    EXPECT_EQ(token_line, nullptr);
    EXPECT_EQ(token_lineno, 4);
    EXPECT_EQ(token_next(nullptr, nullptr), TOKEN_EOF);
    token_close();
}

// The line a block comment ends on becomes the current line, numbered as
// if each line of the comment had been read: CRLF ends, a last line without
// newline, comments longer than many blocks of the search, and comments
// that never end (the line count at the end of the file).
TEST(Token, LinesAfterBlockComments)
{
    std::string long_comment = "/*\n";
    for (int i = 0; i < 2000; i++)
        long_comment += "  * abcdefghijklmnopqrstuvwxyz\n";
    struct line_case {
        std::string input;
        const char *word;  // the first word, or nullptr to read to the end
        long lineno;       // after that word, or at the end
        const char *line;
    };
    const line_case cases[] = {
        {"/* a\r\n b\r\n */ x\r\n", "x", 3, " */ x"},
        {"/* a\n */x", "x", 2, " */x"},
        {"/* a\n */ y\r", "y", 2, " */ y\r"},
        {"a /* b */ c\n", "a", 1, "a /* b */ c"},
        {"\n\n/* a */ /* b\n\n */ /*\n*/ z /* c\n", "z", 6, "*/ z /* c"},
        {long_comment + " */ name\n", "name", 2002, " */ name"},
        {long_comment + "x", nullptr, 2002, nullptr},
        {"a\n/* b\nc\nd", nullptr, 4, nullptr},
        {"a\n/* b\nc\n", nullptr, 3, nullptr},
        {"/*", nullptr, 1, nullptr},
    };
    for (const line_case &c : cases) {
        temp_file f(c.input);
        open_with(f, 0);
        int code;
        // Stops at the first symbol when a word is wanted; with word nullptr the second test stays
        // true for symbols, so the loop runs to TOKEN_EOF.
        while ((code = token_next(nullptr, nullptr)) != TOKEN_EOF && (code != TOKEN_SYMBOL || c.word == nullptr))
            ;
        if (c.word == nullptr) {
            EXPECT_EQ(code, TOKEN_EOF) << c.input;
            EXPECT_EQ(token_line, nullptr);
        } else {
            ASSERT_EQ(code, TOKEN_SYMBOL) << c.input;
            EXPECT_STREQ(token_text, c.word);
            ASSERT_NE(token_line, nullptr);
            EXPECT_STREQ(token_line, c.line);
        }
        EXPECT_EQ(token_lineno, c.lineno) << c.input.substr(0, 40);
        token_close();
    }
}

// A pushback makes the next call give the same code again and, for a symbol, the same token_text;
// reading on after it continues with b and c in order.
TEST(Token, PushbackGivesBackCodeAndText)
{
    temp_file f("a { b c");
    open_with(f, 0);
    EXPECT_EQ(token_next(nullptr, nullptr), TOKEN_SYMBOL);
    token_pushback();
    EXPECT_EQ(token_next(nullptr, nullptr), TOKEN_SYMBOL);
    EXPECT_STREQ(token_text, "a");
    EXPECT_EQ(token_next(nullptr, nullptr), '{');
    token_pushback();
    EXPECT_EQ(token_next(nullptr, nullptr), '{');
    EXPECT_EQ(token_next(nullptr, nullptr), TOKEN_SYMBOL);
    EXPECT_STREQ(token_text, "b");
    EXPECT_EQ(token_next(nullptr, nullptr), TOKEN_SYMBOL);
    EXPECT_STREQ(token_text, "c");
    token_close();
}

TEST(Token, PushbackOfEmptyTextDoesNothing)
{
    // With token_text emptied before the '{' is read, the pushback below has no text; it is
    // expected to be ignored, so x follows rather than '{' again.
    token_text[0] = '\0';
    temp_file f("{ x");
    open_with(f, 0);
    EXPECT_EQ(token_next(nullptr, nullptr), '{');
    token_pushback();
    EXPECT_EQ(token_next(nullptr, nullptr), TOKEN_SYMBOL);
    EXPECT_STREQ(token_text, "x");
    token_close();
}

// As this test expects, token_peekc(1) gives the next raw byte, blanks and line ends included,
// while token_peekc(0) skips blanks and line ends to the '(' two lines on; neither moves
// token_lineno or token_line.
TEST(Token, PeekAcrossLineEndsLeavesTheLine)
{
    temp_file f("f  \n\n   (x)\n");
    open_with(f, NL);
    EXPECT_EQ(token_next(nullptr, nullptr), TOKEN_SYMBOL);
    EXPECT_EQ(token_peekc(1), ' ');
    EXPECT_EQ(token_peekc(0), '(');
    EXPECT_EQ(token_lineno, 1);
    EXPECT_STREQ(token_line, "f  ");
    EXPECT_EQ(token_next(nullptr, nullptr), TOKEN_NEWLINE);
    EXPECT_EQ(token_peekc(1), '\n');
    EXPECT_EQ(token_peekc(0), '(');
    EXPECT_EQ(token_next(nullptr, nullptr), TOKEN_NEWLINE);
    EXPECT_EQ(token_next(nullptr, nullptr), '(');
    EXPECT_EQ(token_lineno, 3);
    token_close();
}

TEST(Token, PeekSeesRawBytesAndTheEnd)
{
    temp_file f("a\n/* c */ (\n");
    open_with(f, NL);
    EXPECT_EQ(token_peekc(1), 'a');  // before the first line
    EXPECT_EQ(token_next(nullptr, nullptr), TOKEN_SYMBOL);
    EXPECT_EQ(token_peekc(0), '/');  // a comment is not skipped by a peek
    EXPECT_EQ(token_next(nullptr, nullptr), TOKEN_NEWLINE);
    EXPECT_EQ(token_next(nullptr, nullptr), '(');
    // Only blanks and a LF remain after '(', so the skipping peek finds the end, -1, while the raw
    // peek still sees the LF.
    EXPECT_EQ(token_peekc(0), -1);
    EXPECT_EQ(token_peekc(1), '\n');
    token_close();
}

// token_at_first_column is 1 when the last token began its line: the first '{', or the
// TOKEN_NEWLINE of an empty line; the '{' after " x " gives 0.
TEST(Token, AtFirstColumn)
{
    temp_file f("{\n x {\n\n");
    open_with(f, NL);
    EXPECT_EQ(token_next(nullptr, nullptr), '{');
    EXPECT_EQ(token_at_first_column(), 1);
    EXPECT_EQ(token_next(nullptr, nullptr), TOKEN_NEWLINE);
    EXPECT_EQ(token_next(nullptr, nullptr), TOKEN_SYMBOL);
    EXPECT_EQ(token_next(nullptr, nullptr), '{');
    EXPECT_EQ(token_at_first_column(), 0);
    EXPECT_EQ(token_next(nullptr, nullptr), TOKEN_NEWLINE);
    EXPECT_EQ(token_next(nullptr, nullptr), TOKEN_NEWLINE);
    EXPECT_EQ(token_at_first_column(), 1);  // an empty line
    token_close();
}

// Lines longer than the read block, peeks past the end of what has been
// read, and line numbers over many blocks.
TEST(Token, LongLinesAndManyBlocks)
{
    std::string big(200000, ' ');
    std::string input = "name" + big + "\n" + big + "\n(" + big + "x\n";
    for (int i = 0; i < 100000; i++)
        input += "y\n";
    input += "last";
    temp_file f(input);
    open_with(f, NL);
    EXPECT_EQ(token_next(nullptr, nullptr), TOKEN_SYMBOL);
    std::string line1 = token_line;
    // The skipping peek crosses about 400000 blanks and two line ends yet leaves token_line as it
    // was.
    EXPECT_EQ(token_peekc(0), '(');
    EXPECT_EQ(std::string(token_line), line1);
    EXPECT_EQ(token_next(nullptr, nullptr), TOKEN_NEWLINE);
    EXPECT_EQ(token_peekc(0), '(');
    EXPECT_EQ(token_next(nullptr, nullptr), TOKEN_NEWLINE);
    EXPECT_EQ(token_next(nullptr, nullptr), '(');
    EXPECT_EQ(token_lineno, 3);
    EXPECT_EQ(token_next(nullptr, nullptr), TOKEN_SYMBOL);
    EXPECT_STREQ(token_text, "x");
    long words = 0;
    int c;
    // The empty set reports no punctuation, so only symbols, line ends and the end come back; the
    // loop counts just the symbols.
    while ((c = token_next("", nullptr)) != TOKEN_EOF)
        if (c == TOKEN_SYMBOL)
            words++;
    EXPECT_EQ(words, 100001);
    EXPECT_STREQ(token_text, "last");
    EXPECT_EQ(token_lineno, 100004);
    token_close();
}

TEST(Token, OpenFailsAndLongPathOpens)
{
    EXPECT_EQ(token_open("/nonexistent/x.c"), 0);
    temp_file f("a");
    std::string path = "/tmp/";
    while (path.size() < 2000)
        path += "./";
    // Drops the 5-byte "/tmp/" prefix of the temp file's path, so the long path, over 2000 bytes
    // of "./", names the same file.
    path += f.path.substr(5);
    ASSERT_EQ(token_open(path.c_str()), 1);
    // token_path keeps the whole path as given, none of it cut off.
    EXPECT_EQ(token_path, path);
    EXPECT_EQ(token_next(nullptr, nullptr), TOKEN_SYMBOL);
    EXPECT_STREQ(token_text, "a");
    token_close();
}

}  // namespace
