// The assembly scanner: a longest-match scanner with a stack of start
// states, written out by hand over a window of the text that it reads from
// the line table in blocks.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "parser/asm/asm.h"
#include "parser/shared/directives.h"
#include "parser/shared/word_table.h"
#include "util/diag.h"
#include "util/linetable.h"

namespace {

constexpr int64_t BLOCK_SIZE = 8192;

enum scan_state : uint8_t { INITIAL, IN_COMMENT, IN_LINE_SKIP, IN_STRING, IN_CHARACTER, IN_DIRECTIVE };

// Byte classes. NUL is in every stop class: it marks the end of the bytes
// read, and a NUL of the text is then told apart by its position.
enum : uint16_t {
    C_WORD_START = 1 << 0,  // ASCII letter, "_", 128-255
    C_WORD = 1 << 1,        // the same and digits
    C_DIGIT = 1 << 2,
    C_BLANK = 1 << 3,        // blank, tab, vertical tab, form feed
    C_HBLANK = 1 << 4,       // blank, tab (around the "#" of a directive)
    C_END_COMMENT = 1 << 5,  // "*", newline
    C_END_SKIP = 1 << 6,     // backslash, newline
    C_END_STRING = 1 << 7,   // quote, backslash, newline
    C_END_CHAR = 1 << 8,     // apostrophe, backslash, newline
};

constexpr std::array<uint16_t, 256> byte_class = [] {
    std::array<uint16_t, 256> t{};
    for (int c = 0; c < 256; c++) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 128;
        bool digit = c >= '0' && c <= '9';
        if (letter)
            t[c] |= C_WORD_START | C_WORD;
        if (digit)
            t[c] |= C_DIGIT | C_WORD;
    }
    for (int c : {' ', '\t', '\v', '\f'})
        t[c] |= C_BLANK;
    t[' '] |= C_HBLANK;
    t['\t'] |= C_HBLANK;
    t['*'] |= C_END_COMMENT;
    t['\\'] |= C_END_SKIP | C_END_STRING | C_END_CHAR;
    t['\n'] |= C_END_COMMENT | C_END_SKIP | C_END_STRING | C_END_CHAR;
    t['"'] |= C_END_STRING;
    t['\''] |= C_END_CHAR;
    t[0] |= C_END_COMMENT | C_END_SKIP | C_END_STRING | C_END_CHAR;
    return t;
}();

inline uint16_t class_of(char c) { return byte_class[static_cast<uint8_t>(c)]; }

// The words the scanner recognises outside directive lines. An entry macro
// counts only at the start of a line; elsewhere it is a plain symbol.
// clang-format off
constexpr word_code asm_words[] = {
    {"call", ASM_CALL},        {"jsr", ASM_CALL},          {"ALTENTRY", ASM_ENTRY},
    {"C_ENTRY", ASM_ENTRY},    {"C_SYMBOL_NAME", ASM_ENTRY}, {"ENTRY", ASM_ENTRY},
    {"GLOBAL_ENTRY", ASM_ENTRY}, {"JSBENTRY", ASM_ENTRY},  {"NENTRY", ASM_ENTRY},
    {"C_LABEL", ASM_EXT},      {"EXT", ASM_EXT},           {"SYMBOL_NAME", ASM_EXT},
};
// clang-format on
constexpr word_table<std::size(asm_words)> asm_table(asm_words);

// The directive code of "#word", or 0.
int asm_directive_word(const char *word, size_t len)
{
    char text[32];
    if (len + 1 > sizeof text - 1)
        return 0;
    text[0] = '#';
    std::memcpy(text + 1, word, len);
    return pp_table.find(text, static_cast<int>(len + 1));
}

struct scanner {
    // A window of the text: bytes [0, lim) read so far, a NUL at lim. The
    // window keeps the text from mark on, and the byte before mark, which
    // tells whether mark begins a line.
    char *buf = nullptr;
    size_t cap = 0;
    size_t cur = 0;   // the next byte to match
    size_t mark = 0;  // start of the text the current rule still needs
    size_t lim = 0;
    bool eof = false;
    scan_state state = INITIAL;
    // Directive lines are entered from the initial state only, and every
    // other state from a base state, so two saved states are enough.
    scan_state saved[2] = {};
    int depth = 0;
    long lineno = 1;
};

scanner S;

// Reads the next block behind the window; false at the end of the text.
bool fill()
{
    if (S.eof)
        return false;
    size_t keep = S.mark > 0 ? S.mark - 1 : 0;
    if (keep > 0) {
        std::memmove(S.buf, S.buf + keep, S.lim - keep);
        S.lim -= keep;
        S.cur -= keep;
        S.mark -= keep;
    }
    // The rest of the text comes in one piece, however long; a block at
    // least, so that the window's size does not follow every file's.
    int64_t left = linetable_left();
    size_t block = left > BLOCK_SIZE ? static_cast<size_t>(left) : static_cast<size_t>(BLOCK_SIZE);
    if (S.cap - S.lim < block) {
        // Geometrically, so that a huge token is copied a few times, not
        // once per block.
        size_t cap = S.lim + block;
        if (cap < 2 * S.cap)
            cap = 2 * S.cap;
        auto *p = static_cast<char *>(std::realloc(S.buf, cap + 1));
        if (p == nullptr)
            die_short_of_memory();
        S.buf = p;
        S.cap = cap;
    }
    int64_t n = linetable_read(S.buf + S.lim, static_cast<int64_t>(block));
    if (n <= 0) {
        S.eof = true;
        S.buf[S.lim] = '\0';
        return false;
    }
    S.lim += static_cast<size_t>(n);
    S.buf[S.lim] = '\0';
    return true;
}

// The byte k places ahead, reading on as needed; -1 past the end of the text.
int peek(size_t k)
{
    while (S.cur + k >= S.lim) {
        if (!fill())
            return -1;
    }
    return static_cast<uint8_t>(S.buf[S.cur + k]);
}

bool digit_at(size_t k)
{
    int c = peek(k);
    return c >= '0' && c <= '9';
}

// Skipped text is not kept: the window may drop it.
int peek_skipping(size_t k)
{
    S.mark = S.cur;
    return peek(k);
}

// Passes over the bytes of a class (never NUL).
void skip_while(uint16_t cls)
{
    for (;;) {
        const char *p = S.buf + S.cur;
        while (class_of(*p) & cls)
            p++;
        S.cur = static_cast<size_t>(p - S.buf);
        if (S.cur < S.lim)
            return;
        S.mark = S.cur;
        if (!fill())
            return;
    }
}

// Passes over bytes up to one of a stop class; a NUL of the text is passed
// over too. Stops at the end of the text.
void skip_until(uint16_t stop)
{
    for (;;) {
        const char *p = S.buf + S.cur;
        while (!(class_of(*p) & stop))
            p++;
        S.cur = static_cast<size_t>(p - S.buf);
        if (S.cur < S.lim) {
            if (*p != '\0')
                return;
            S.cur++;
            continue;
        }
        S.mark = S.cur;
        if (!fill())
            return;
    }
}

// Matches a word from cur; its text is [mark, cur).
void scan_word()
{
    S.mark = S.cur;
    for (;;) {
        const char *p = S.buf + S.cur;
        while (class_of(*p) & C_WORD)
            p++;
        S.cur = static_cast<size_t>(p - S.buf);
        if (S.cur < S.lim || !fill())
            return;
    }
}

void push(scan_state s)
{
    if (S.depth == 2)
        die_with_code(2, "start-condition stack overflow");
    S.saved[S.depth++] = S.state;
    S.state = s;
}

void pop()
{
    if (S.depth == 0)
        die_with_code(2, "start-condition stack underflow");
    S.state = S.saved[--S.depth];
}

bool at_line_start() { return S.cur == 0 || S.buf[S.cur - 1] == '\n'; }

// The word [mark, cur) as a token that keeps its text.
int keep_text(int code, asm_lexeme *lx)
{
    size_t len = S.cur - S.mark;
    // The buffer holds one line's texts; a long line doubles it rather than
    // growing it a little per word.
    if (len + 1 > static_cast<size_t>(asm_text->endp - asm_text->curp))
        strbuf_expand(asm_text, len + 1 > asm_text->sbufsize ? len + 1 : asm_text->sbufsize);
    lx->value = strbuf_getlen(asm_text);
    lx->line = S.lineno;
    lx->before = S.mark > 0 ? S.buf[S.mark - 1] : '\0';
    strbuf_putn(asm_text, S.buf + S.mark, len);
    strbuf_putc(asm_text, '\0');
    return code;
}

// A number: digits with an optional "L", or optional digits, ".", digits
// and an optional exponent. cur is at a digit, or at a "." before a digit.
void scan_number()
{
    skip_while(C_DIGIT);
    if (peek(0) == '.' && digit_at(1)) {
        S.cur++;
        skip_while(C_DIGIT);
        int e = peek(0);
        if (e == 'e' || e == 'E') {
            size_t k = peek(1) == '+' || peek(1) == '-' ? 2 : 1;
            if (digit_at(k)) {
                S.cur += k;
                skip_while(C_DIGIT);
            }
        }
    } else if (peek(0) == 'L') {
        S.cur++;
    }
}

// A line that begins with blanks or tabs and "#", after the "#": #define,
// #undef, another known directive or a bare "#" open a directive line; an
// unknown directive word skips the line. -1 when no token is returned.
int directive_line(asm_lexeme *lx)
{
    skip_while(C_HBLANK);
    lx->line = S.lineno;
    int c = peek_skipping(0);
    if (c < 0 || !(class_of(static_cast<char>(c)) & C_WORD_START)) {
        push(IN_DIRECTIVE);
        lx->value = 0;
        return ASM_DIRECTIVE;
    }
    scan_word();
    const char *word = S.buf + S.mark;
    size_t len = S.cur - S.mark;
    int token = -1;
    if (len == 6 && std::memcmp(word, "define", 6) == 0) {
        token = ASM_DEFINE;
    } else if (len == 5 && std::memcmp(word, "undef", 5) == 0) {
        token = ASM_UNDEF;
    } else if (int code = asm_directive_word(word, len); code != 0) {
        token = ASM_DIRECTIVE;
        lx->value = static_cast<size_t>(code);
    }
    push(token < 0 ? IN_LINE_SKIP : IN_DIRECTIVE);
    return token;
}

// One rule of the initial state or of a directive line; -1 when the rule
// returns no token.
int scan_base(asm_lexeme *lx)
{
    bool initial = S.state == INITIAL;
    bool line_start = at_line_start();
    if (initial && line_start && ((class_of(S.buf[S.cur]) & C_HBLANK) || S.buf[S.cur] == '#')) {
        skip_while(C_HBLANK);
        if (peek_skipping(0) == '#') {
            S.cur++;
            return directive_line(lx);
        }
        skip_while(C_BLANK);
        return -1;
    }
    char c = S.buf[S.cur];
    uint16_t cls = class_of(c);
    if (cls & C_BLANK) {
        skip_while(C_BLANK);
        return -1;
    }
    if (cls & C_WORD_START) {
        scan_word();
        if (!initial)
            return keep_text(peek(0) == '(' ? ASM_MACRO : ASM_SYMBOL, lx);
        int code = asm_table.find(S.buf + S.mark, static_cast<int>(S.cur - S.mark));
        if (code == ASM_CALL)
            return ASM_CALL;
        if (code == ASM_EXT || (code == ASM_ENTRY && line_start))
            return keep_text(code, lx);
        return keep_text(ASM_SYMBOL, lx);
    }
    if (cls & C_DIGIT) {
        scan_number();
        return ASM_LITERAL;
    }
    S.mark = S.cur;
    switch (c) {
    case '.':
        if (digit_at(1)) {
            scan_number();
            return ASM_LITERAL;
        }
        break;
    case '/':
        if (peek(1) == '*' || peek(1) == '/') {
            push(peek(1) == '*' ? IN_COMMENT : IN_LINE_SKIP);
            S.cur += 2;
            return -1;
        }
        break;
    case '"':
        S.cur++;
        push(IN_STRING);
        return -1;
    case '\'':
        S.cur++;
        push(IN_CHARACTER);
        return -1;
    case '\\':
        if (peek(1) == '\n') {
            S.cur += 2;
            S.lineno++;
            return -1;
        }
        break;
    case '\n':
        S.cur++;
        S.lineno++;
        if (!initial)
            pop();
        return ASM_NEWLINE;
    case '\0':
        S.cur++;
        return ASM_NUL;
    default:
        break;
    }
    S.cur++;
    return static_cast<uint8_t>(c);
}

// Inside a block comment, up to its end or the end of the text.
void scan_comment()
{
    for (;;) {
        skip_until(C_END_COMMENT);
        if (S.cur == S.lim)
            return;
        if (S.buf[S.cur++] == '\n') {
            S.lineno++;
            continue;
        }
        while (peek_skipping(0) == '*')
            S.cur++;
        if (peek_skipping(0) == '/') {
            S.cur++;
            pop();
            return;
        }
    }
}

// A backslash and the byte after it, inside a skipped line or a literal;
// a backslash that ends the text is dropped.
void skip_escape()
{
    int next = peek_skipping(1);
    if (next < 0) {
        S.cur++;
        return;
    }
    S.cur += 2;
    if (next == '\n')
        S.lineno++;
}

// The rest of a line after "//" or an unknown directive, up to (not
// including) its newline; a backslash-newline carries it on.
void scan_line_skip()
{
    for (;;) {
        skip_until(C_END_SKIP);
        if (S.cur == S.lim)
            return;
        if (S.buf[S.cur] == '\n') {
            pop();
            return;
        }
        skip_escape();
    }
}

// The rest of a string or character literal. A newline ends it unclosed and
// is left for the next rule. -1 at the end of the text.
int scan_literal(char quote, uint16_t stop)
{
    for (;;) {
        skip_until(stop);
        if (S.cur == S.lim)
            return -1;
        char c = S.buf[S.cur];
        if (c == quote || c == '\n') {
            S.cur += c == quote;
            pop();
            return ASM_LITERAL;
        }
        skip_escape();
    }
}

int end_of_file()
{
    if (S.state == IN_COMMENT)
        warning("unexpected eof. [+%ld %s]", S.lineno, asm_path);
    return ASM_EOF;
}

}  // namespace

void asm_scan_reset()
{
    S.cur = S.mark = S.lim = 0;
    S.eof = false;
    S.state = INITIAL;
    S.depth = 0;
    S.lineno = 1;
    if (S.buf != nullptr)
        S.buf[0] = '\0';
}

int asm_next_token(asm_lexeme *lx)
{
    for (;;) {
        S.mark = S.cur;
        if (S.cur == S.lim && !fill())
            return end_of_file();
        int token = -1;
        switch (S.state) {
        case IN_COMMENT:
            scan_comment();
            break;
        case IN_LINE_SKIP:
            scan_line_skip();
            break;
        case IN_STRING:
            token = scan_literal('"', C_END_STRING);
            break;
        case IN_CHARACTER:
            token = scan_literal('\'', C_END_CHAR);
            break;
        case INITIAL:
        case IN_DIRECTIVE:
            token = scan_base(lx);
            break;
        }
        if (token >= 0)
            return token;
    }
}
