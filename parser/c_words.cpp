// The C word table: keywords, preprocessor directives and yacc directives,
// looked up through a perfect hash built at compile time.
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "parser/c.h"
#include "parser/directives.h"
#include "parser/word_table.h"

namespace {

constexpr word_code c_keywords[] = {
    {"__P", KW_P},
    {"__attribute", KW_ATTRIBUTE},
    {"__attribute__", KW_ATTRIBUTE},
    {"__extension__", KW_EXTENSION},
    {"__thread", KW_THREAD},
    {"asm", KW_ASM},
    {"__asm", KW_ASM},
    {"__asm__", KW_ASM},
    {"const", KW_CONST},
    {"__const", KW_CONST},
    {"__const__", KW_CONST},
    {"inline", KW_INLINE},
    {"__inline", KW_INLINE},
    {"__inline__", KW_INLINE},
    {"restrict", KW_RESTRICT},
    {"__restrict", KW_RESTRICT},
    {"__restrict__", KW_RESTRICT},
    {"signed", KW_SIGNED},
    {"__signed", KW_SIGNED},
    {"__signed__", KW_SIGNED},
    {"volatile", KW_VOLATILE},
    {"__volatile", KW_VOLATILE},
    {"__volatile__", KW_VOLATILE},
    {"_Bool", KW_BOOL},
    {"_Complex", KW_COMPLEX},
    {"_Imaginary", KW_IMAGINARY},
    {"auto", KW_AUTO},
    {"break", KW_BREAK},
    {"case", KW_CASE},
    {"char", KW_CHAR},
    {"continue", KW_CONTINUE},
    {"default", KW_DEFAULT},
    {"do", KW_DO},
    {"double", KW_DOUBLE},
    {"else", KW_ELSE},
    {"enum", KW_ENUM},
    {"extern", KW_EXTERN},
    {"float", KW_FLOAT},
    {"for", KW_FOR},
    {"goto", KW_GOTO},
    {"if", KW_IF},
    {"int", KW_INT},
    {"long", KW_LONG},
    {"register", KW_REGISTER},
    {"return", KW_RETURN},
    {"short", KW_SHORT},
    {"sizeof", KW_SIZEOF},
    {"static", KW_STATIC},
    {"struct", KW_STRUCT},
    {"switch", KW_SWITCH},
    {"typedef", KW_TYPEDEF},
    {"union", KW_UNION},
    {"unsigned", KW_UNSIGNED},
    {"void", KW_VOID},
    {"while", KW_WHILE},
};

constexpr word_code yacc_words[] = {
    {"%%", YACC_SEP},
    {"%debug", YACC_DEBUG},
    {"%define", YACC_DEFINE},
    {"%defines", YACC_DEFINES},
    {"%destructor", YACC_DESTRUCTOR},
    {"%dprec", YACC_DPREC},
    {"%error-verbose", YACC_ERROR_VERBOSE},
    {"%error_verbose", YACC_ERROR_VERBOSE},
    {"%expect", YACC_EXPECT},
    {"%file-prefix", YACC_FILE_PREFIX},
    {"%glr-parser", YACC_GLR_PARSER},
    {"%left", YACC_LEFT},
    {"%lex-param", YACC_LEX_PARAM},
    {"%locations", YACC_LOCATIONS},
    {"%merge", YACC_MERGE},
    {"%name-prefix", YACC_NAME_PREFIX},
    {"%name_prefix", YACC_NAME_PREFIX},
    {"%no-lines", YACC_NO_LINES},
    {"%no_lines", YACC_NO_LINES},
    {"%nonassoc", YACC_NONASSOC},
    {"%binary", YACC_NONASSOC},
    {"%nterm", YACC_NTERM},
    {"%output", YACC_OUTPUT},
    {"%parse-param", YACC_PARSE_PARAM},
    {"%prec", YACC_PREC},
    {"%printer", YACC_PRINTER},
    {"%pure-parser", YACC_PURE_PARSER},
    {"%pure_parser", YACC_PURE_PARSER},
    {"%right", YACC_RIGHT},
    {"%skeleton", YACC_SKELETON},
    {"%start", YACC_START},
    {"%token", YACC_TOKEN},
    {"%term", YACC_TOKEN},
    {"%token-table", YACC_TOKEN_TABLE},
    {"%token_table", YACC_TOKEN_TABLE},
    {"%type", YACC_TYPE},
    {"%union", YACC_UNION},
    {"%verbose", YACC_VERBOSE},
    {"%yacc", YACC_YACC},
    {"%fixed-output-files", YACC_YACC},
    {"%fixed-output_files", YACC_YACC},
    {"%fixed_output-files", YACC_YACC},
    {"%fixed_output_files", YACC_YACC},
    {"%{", YACC_BEGIN},
    {"%}", YACC_END},
};

constexpr auto c_words = join_words(c_keywords, pp_words, yacc_words);

constexpr size_t WORD_COUNT = std::size(c_words);
static_assert(WORD_COUNT == 120);

constexpr size_t MIN_WORD = 2;
constexpr size_t MAX_WORD = 19;

constexpr bool lengths_in_range()
{
    for (const word_code &w : c_words)
        if (w.word.size() < MIN_WORD || w.word.size() > MAX_WORD)
            return false;
    return true;
}
static_assert(lengths_in_range());

// Slots of the hash table; each holds a word's index + 1, or 0.
constexpr size_t SLOT_BITS = 10;
constexpr size_t SLOTS = size_t{1} << SLOT_BITS;
static_assert(WORD_COUNT < 255);

// The length and the bytes at positions 1, 3, 6, len - 6 and len - 7 (those
// the word has) tell every word of the table from every other, so only they
// are hashed.
constexpr uint32_t word_hash(const char *s, size_t n, uint32_t seed)
{
    auto at = [s](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(s[i])); };
    uint32_t h = static_cast<uint32_t>(n) * (seed | 1);
    h += at(1) * 0x9e3779b1u;
    if (n > 3)
        h += at(3) * 0x85ebca77u;
    if (n > 6)
        h += at(6) * 0xc2b2ae3du + at(n - 7) * 0x27d4eb2fu;
    if (n >= 6)
        h += at(n - 6) * 0x165667b1u;
    h ^= h >> 15;
    h *= seed | 1;
    return (h >> 16) & (SLOTS - 1);
}

constexpr bool seed_is_perfect(uint32_t seed)
{
    uint64_t used[SLOTS / 64] = {};
    for (const word_code &w : c_words) {
        uint32_t h = word_hash(w.word.data(), w.word.size(), seed);
        if (used[h / 64] & (uint64_t{1} << (h % 64)))
            return false;
        used[h / 64] |= uint64_t{1} << (h % 64);
    }
    return true;
}

// The first multiple of the golden ratio constant, counting up from 1, that
// sends every word to a slot of its own; a change to the table may need the
// count searched again (2012 is its value for the table above). The search
// itself is too long for some compilers' constant evaluation.
constexpr uint32_t SEED = 2012u * 0x9e3779b9u;
static_assert(seed_is_perfect(SEED), "C word table: two words share a hash slot; search a new SEED");

constexpr std::array<uint8_t, SLOTS> slots = [] {
    std::array<uint8_t, SLOTS> t{};
    for (size_t i = 0; i < WORD_COUNT; i++)
        t[word_hash(c_words[i].word.data(), c_words[i].word.size(), SEED)] = static_cast<uint8_t>(i + 1);
    return t;
}();

// For each byte, the lengths (as bits) of the words that begin with it and
// of those that end with it: most identifiers fail one of the two tests and
// need no hashing.
struct edge_masks {
    std::array<uint32_t, 256> first{};
    std::array<uint32_t, 256> last{};
};

constexpr edge_masks edges = [] {
    edge_masks m;
    for (const word_code &w : c_words) {
        m.first[static_cast<uint8_t>(w.word.front())] |= uint32_t{1} << w.word.size();
        m.last[static_cast<uint8_t>(w.word.back())] |= uint32_t{1} << w.word.size();
    }
    return m;
}();
static_assert(MAX_WORD < 32);

}  // namespace

int c_reserved_word(const char *word, int len)
{
    if (len < static_cast<int>(MIN_WORD) || len > static_cast<int>(MAX_WORD))
        return 0;
    size_t n = static_cast<size_t>(len);
    if (((edges.first[static_cast<uint8_t>(word[0])] & edges.last[static_cast<uint8_t>(word[n - 1])]) >> n & 1) == 0)
        return 0;
    uint8_t slot = slots[word_hash(word, n, SEED)];
    if (slot == 0)
        return 0;
    const word_code &w = c_words[slot - 1];
    if (w.word.size() != n || w.word[0] != word[0] || std::memcmp(w.word.data(), word, n) != 0)
        return 0;
    return w.code;
}
