// The Java word table: every word finds its code, and nothing else is found,
// whatever the bytes and the length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/java/java.h"

namespace {

// Every word of the table, numbered from 2001 in this order.
// clang-format off
const char *const words[] = {
    "abstract", "boolean", "break", "byte", "case", "catch", "char", "class", "const", "continue",
    "default", "do", "double", "else", "extends", "false", "final", "finally", "float", "for",
    "goto", "if", "implements", "import", "instanceof", "int", "interface", "long", "native", "new",
    "null", "package", "private", "protected", "public", "return", "short", "static", "strictfp", "super",
    "switch", "synchronized", "this", "throw", "throws", "union", "transient", "true", "try", "void",
    "volatile", "while", "widefp",
};
// clang-format on

int lookup(const std::string &w) { return java_reserved_word(w.data(), static_cast<int>(w.size())); }

TEST(JavaWords, EveryWordHasItsCode)
{
    ASSERT_EQ(std::size(words), 53u);
    for (size_t i = 0; i < std::size(words); i++)
        EXPECT_EQ(lookup(words[i]), static_cast<int>(2001 + i)) << words[i];
    EXPECT_EQ(lookup("class"), java_kw::KW_CLASS);
    EXPECT_EQ(lookup("union"), java_kw::KW_UNION);
    EXPECT_EQ(lookup("widefp"), java_kw::KW_WIDEFP);
}

TEST(JavaWords, NearMissesAreIdentifiers)
{
    // clang-format off
    const char *misses[] = {
        "Class", "CLASS", "classes", "clas", "d", "", "i", "iff", "synchronize", "synchronizedx", "Void",
        "enum", "assert", "var", "record", "struct", "unsigned", "typedef", "#define", "::", "@interface",
        "instanceOf", "throwss", "thro", "transien", "widefpx", "nul", "doo",
    };
    // clang-format on
    for (const char *w : misses)
        EXPECT_EQ(lookup(w), 0) << w;
}

// Each word with one byte changed to every value, and cut or grown by one
// byte: found exactly when the result is a word. Each text fills a buffer
// of its own size, so a read past it shows under the address sanitizer.
TEST(JavaWords, EveryByteValueInEveryPosition)
{
    auto is_word = [](const std::string &w) {
        for (const char *x : words)
            if (w == x)
                return true;
        return false;
    };
    for (const char *word : words) {
        std::string w = word;
        for (size_t pos = 0; pos < w.size(); pos++) {
            for (int b = 0; b < 256; b++) {
                std::string v = w;
                v[pos] = static_cast<char>(b);
                std::vector<char> exact(v.begin(), v.end());
                int code = java_reserved_word(exact.data(), static_cast<int>(exact.size()));
                EXPECT_EQ(code != 0, is_word(v)) << v;
            }
        }
        for (int b = 0; b < 256; b++) {
            std::string longer = w + static_cast<char>(b);
            std::vector<char> exact(longer.begin(), longer.end());
            int code = java_reserved_word(exact.data(), static_cast<int>(exact.size()));
            EXPECT_EQ(code != 0, is_word(longer)) << longer;
        }
        std::string shorter = w.substr(0, w.size() - 1);
        std::vector<char> exact(shorter.begin(), shorter.end());
        EXPECT_EQ(java_reserved_word(exact.data(), static_cast<int>(exact.size())) != 0, is_word(shorter)) << shorter;
    }
}

}  // namespace
