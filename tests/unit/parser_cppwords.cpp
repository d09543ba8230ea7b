// The C++ word table: every word finds its code, and nothing else is found.
#include <gtest/gtest.h>

#include <string>

#include "parser/cpp/cpp.h"

namespace {

// Pairs a word with the code cpp_reserved_word must return for it; spellings of one keyword such
// as "asm", "__asm" and "__asm__" share a code.
struct word_code {
    const char *word;
    int code;
};

// Every word of the table with the number it must have.
// clang-format off
const word_code table[] = {
    {"::", 2001}, {"__P", 2002}, {"__attribute", 2003}, {"__attribute__", 2003}, {"__extension__", 2004},
    {"__thread", 2005}, {"asm", 2006}, {"__asm", 2006}, {"__asm__", 2006}, {"const", 2007}, {"__const", 2007},
    {"__const__", 2007}, {"inline", 2008}, {"__inline", 2008}, {"__inline__", 2008}, {"signed", 2009},
    {"__signed", 2009}, {"__signed__", 2009}, {"volatile", 2010}, {"__volatile", 2010}, {"__volatile__", 2010},
    {"auto", 2011}, {"bool", 2012}, {"break", 2013}, {"case", 2014}, {"catch", 2015}, {"char", 2016},
    {"class", 2017}, {"const_cast", 2018}, {"continue", 2019}, {"default", 2020}, {"delete", 2021},
    {"do", 2022}, {"double", 2023}, {"dynamic_cast", 2024}, {"else", 2025}, {"enum", 2026},
    {"explicit", 2027}, {"export", 2028}, {"extern", 2029}, {"false", 2030}, {"float", 2031}, {"for", 2032},
    {"friend", 2033}, {"goto", 2034}, {"if", 2035}, {"int", 2036}, {"long", 2037}, {"mutable", 2038},
    {"namespace", 2039}, {"new", 2040}, {"operator", 2041}, {"private", 2042}, {"protected", 2043},
    {"public", 2044}, {"register", 2045}, {"reinterpret_cast", 2046}, {"return", 2047}, {"short", 2048},
    {"sizeof", 2049}, {"static", 2050}, {"static_cast", 2051}, {"struct", 2052}, {"switch", 2053},
    {"template", 2054}, {"this", 2055}, {"throw", 2056}, {"true", 2057}, {"try", 2058}, {"typedef", 2059},
    {"typename", 2060}, {"typeid", 2061}, {"union", 2062}, {"unsigned", 2063}, {"using", 2064},
    {"virtual", 2065}, {"void", 2066}, {"wchar_t", 2067}, {"while", 2068},
    {"##", 3001}, {"#assert", 3002}, {"#define", 3003}, {"#elif", 3004}, {"#else", 3005}, {"#endif", 3006},
    {"#error", 3007}, {"#ident", 3008}, {"#if", 3009}, {"#ifdef", 3010}, {"#ifndef", 3011}, {"#import", 3012},
    {"#include", 3013}, {"#include_next", 3014}, {"#line", 3015}, {"#pragma", 3016}, {"#sccs", 3017},
    {"#unassert", 3018}, {"#undef", 3019}, {"#warning", 3020},
};
// clang-format on

int lookup(const std::string &w) { return cpp_reserved_word(w.data(), static_cast<int>(w.size())); }

// Checks the row count first, then looks up each row, so a wrong code and a lost row fail
// separately.
TEST(CppWords, EveryWordHasItsCode)
{
    // Adding or dropping a row without changing this 99 fails here, before any single lookup is
    // checked.
    EXPECT_EQ(std::size(table), 99u);
    for (const word_code &w : table)
        EXPECT_EQ(lookup(w.word), w.code) << w.word;
}

// Each word must give 0. They are case variants, prefixes and extensions of table words, lone ":"
// and "#", C-only keywords and the empty string.
TEST(CppWords, NearMissesAreIdentifiers)
{
    // The C-only words are identifiers in C++.
    // clang-format off
    const char *misses[] = {
        "restrict", "__restrict", "__restrict__", "_Bool", "_Complex", "_Imaginary", "Class", "nullptr",
        "CLASS", "classes", "clas", ":", ":::", "#", "#defin", "define", "%%", "%token", "typeof", "__P__",
        "reinterpret_casts", "x", "",
    };
    // clang-format on
    for (const char *w : misses)
        EXPECT_EQ(lookup(w), 0) << w;
}

// Any byte value at any position, and any length up to the token limit,
// stays inside the table.
TEST(CppWords, AnyBytesAreSafe)
{
    std::string w;
    // For each length from 1 to 40 and each of the 256 byte values, the word is that byte
    // repeated, e.g. length 3 and 'a' gives "aaa".
    for (int len = 1; len <= 40; len++) {
        for (int b = 0; b < 256; b++) {
            w.assign(static_cast<size_t>(len), static_cast<char>(b));
            // Length 2 with ':' or '#' gives "::" or "##", which are table words (2001 and 3001),
            // so only those two are skipped.
            if (w != "::" && w != "##") {
                EXPECT_EQ(lookup(w), 0) << w;
            }
            // Putting 'c' first covers words that start like "case", "char" or "class", e.g.
            // length 4 and 'h' gives "chhh", which must still give 0.
            w[0] = 'c';
            EXPECT_EQ(lookup(w), 0);
        }
    }
    // 511 bytes is far longer than any table word, so the lookup must still return 0.
    std::string longest(511, 'a');
    EXPECT_EQ(lookup(longest), 0);
}

}  // namespace
