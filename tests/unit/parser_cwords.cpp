// The C word table: every word finds its code, and nothing else is found.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "parser/c/c.h"
#include "parser/shared/cfamily.h"

namespace {

// One spelling and the code c_reserved_word must give it; several spellings share a code, as
// "asm", "__asm" and "__asm__" all give 2005, and "%binary" gives 4017 like "%nonassoc".
struct word_code {
    const char *word;
    int code;
};

// Every word of the table with the number it must have.
// clang-format off
const word_code table[] = {
    {"__P", 2001}, {"__attribute", 2002}, {"__attribute__", 2002}, {"__extension__", 2003}, {"__thread", 2004},
    {"asm", 2005}, {"__asm", 2005}, {"__asm__", 2005}, {"const", 2006}, {"__const", 2006}, {"__const__", 2006},
    {"inline", 2007}, {"__inline", 2007}, {"__inline__", 2007}, {"restrict", 2008}, {"__restrict", 2008},
    {"__restrict__", 2008}, {"signed", 2009}, {"__signed", 2009}, {"__signed__", 2009}, {"volatile", 2010},
    {"__volatile", 2010}, {"__volatile__", 2010}, {"_Bool", 2011}, {"_Complex", 2012}, {"_Imaginary", 2013},
    {"auto", 2014}, {"break", 2015}, {"case", 2016}, {"char", 2017}, {"continue", 2018}, {"default", 2019},
    {"do", 2020}, {"double", 2021}, {"else", 2022}, {"enum", 2023}, {"extern", 2024}, {"float", 2025},
    {"for", 2026}, {"goto", 2027}, {"if", 2028}, {"int", 2029}, {"long", 2030}, {"register", 2031},
    {"return", 2032}, {"short", 2033}, {"sizeof", 2034}, {"static", 2035}, {"struct", 2036}, {"switch", 2037},
    {"typedef", 2038}, {"union", 2039}, {"unsigned", 2040}, {"void", 2041}, {"while", 2042},
    {"##", 3001}, {"#assert", 3002}, {"#define", 3003}, {"#elif", 3004}, {"#else", 3005}, {"#endif", 3006},
    {"#error", 3007}, {"#ident", 3008}, {"#if", 3009}, {"#ifdef", 3010}, {"#ifndef", 3011}, {"#import", 3012},
    {"#include", 3013}, {"#include_next", 3014}, {"#line", 3015}, {"#pragma", 3016}, {"#sccs", 3017},
    {"#unassert", 3018}, {"#undef", 3019}, {"#warning", 3020},
    {"%%", 4001}, {"%debug", 4002}, {"%define", 4003}, {"%defines", 4004}, {"%destructor", 4005},
    {"%dprec", 4006}, {"%error-verbose", 4007}, {"%error_verbose", 4007}, {"%expect", 4008},
    {"%file-prefix", 4009}, {"%glr-parser", 4010}, {"%left", 4011}, {"%lex-param", 4012},
    {"%locations", 4013}, {"%merge", 4014}, {"%name-prefix", 4015}, {"%name_prefix", 4015},
    {"%no-lines", 4016}, {"%no_lines", 4016}, {"%nonassoc", 4017}, {"%binary", 4017}, {"%nterm", 4018},
    {"%output", 4019}, {"%parse-param", 4020}, {"%prec", 4021}, {"%printer", 4022}, {"%pure-parser", 4023},
    {"%pure_parser", 4023}, {"%right", 4024}, {"%skeleton", 4025}, {"%start", 4026}, {"%token", 4027},
    {"%term", 4027}, {"%token-table", 4028}, {"%token_table", 4028}, {"%type", 4029}, {"%union", 4030},
    {"%verbose", 4031}, {"%yacc", 4032}, {"%fixed-output-files", 4032}, {"%fixed-output_files", 4032},
    {"%fixed_output-files", 4032}, {"%fixed_output_files", 4032}, {"%{", 4033}, {"%}", 4034},
};
// clang-format on

int lookup(const std::string &w) { return c_reserved_word(w.data(), static_cast<int>(w.size())); }

// Each row goes through lookup, which passes the std::string's size as the length, so the lookup
// is bounded by that length rather than by a terminating NUL.
TEST(CWords, EveryWordHasItsCode)
{
    // Pinning the row count to 120 makes a dropped or repeated row fail here even when every
    // remaining row still finds its code.
    EXPECT_EQ(std::size(table), 120u);
    for (const word_code &w : table)
        EXPECT_EQ(lookup(w.word), w.code) << w.word;
}

// Every miss must give 0: another letter case ("If", "%Token"), one byte short or over ("#defin",
// "#defines", "__attribute_"), a missing '#' or '%' prefix, the empty word, and a lone "#" or "%".
// The last two differ only in being 19 and 20 bytes long.
TEST(CWords, NearMissesAreIdentifiers)
{
    // clang-format off
    const char *misses[] = {
        "If", "IF", "iff", "i", "", "#defin", "#defines", "define", "%Token", "token", "__attribute_",
        "__P__", "%fixed-output-file", "%fixed-output-filesx", "%error-verbosE", "defined", "notdef",
        "#", "%", "::", "__THROW", "SCM_DEFINE", "x234567890123456789", "x2345678901234567890",
    };
    // clang-format on
    for (const char *w : misses)
        EXPECT_EQ(lookup(w), 0) << w;
}

// Only the given length counts: the bytes after it are not part of the word.
TEST(CWords, LengthBoundsTheWord)
{
    // With length 2 only "if" of "ifdef" is looked up, giving its code 2028 rather than a miss.
    EXPECT_EQ(c_reserved_word("ifdef", 2), 2028);
    // The first three bytes of "#ifdef" are "#if", code 3009.
    EXPECT_EQ(c_reserved_word("#ifdef", 3), 3009);
    // Length 1 leaves "d", which is in no row, so 0.
    EXPECT_EQ(c_reserved_word("do", 1), 0);
}

// The expected answers accept a "_t" ending after at least one more byte, and names with no
// lowercase ASCII letter, "_" and the two non-ASCII bytes included; a bare "_t", "t_" and mixed
// case give false.
TEST(CWords, LooksLikeType)
{
    struct {
        const char *name;
        bool type;
        // clang-format off
    } cases[] = {
        {"size_t", true}, {"_t", false}, {"a_t", true}, {"FILE", true}, {"X11_2", true}, {"_", true},
        {"File", false}, {"uint8", false}, {"\xc3\xa9", true}, {"t_", false},
    };
    // clang-format on
    for (const auto &c : cases)
        EXPECT_EQ(looks_like_type(c.name), c.type) << c.name;
}

}  // namespace
