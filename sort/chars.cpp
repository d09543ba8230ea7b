// The byte classes: blanks, bytes that -i and -d ignore, and -f's folding.
#include "sort/chars.h"

std::array<uint8_t, 256> blank_chars;
std::array<uint8_t, 256> nonprint_chars;
std::array<uint8_t, 256> nondict_chars;
std::array<uint8_t, 256> upper_fold;

// C-locale classes, independent of any locale the process may be given.
static constexpr bool c_is_alpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
static constexpr bool c_is_digit(int c) { return c >= '0' && c <= '9'; }
static constexpr bool c_is_print(int c) { return c >= 32 && c <= 126; }

void build_char_tables()
{
    for (int c = 0; c < 256; c++) {
        blank_chars[c] = c == ' ' || c == '\t';
        nonprint_chars[c] = !c_is_print(c);
        nondict_chars[c] = !c_is_alpha(c) && !c_is_digit(c) && !blank_chars[c];
        upper_fold[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
}
