#include "util/token.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/bytes.h"
#include "util/diag.h"
#include "util/file.h"
#include "util/strbuf.h"

char token_text[TOKEN_TEXT_SIZE];
long token_lineno;
const char *token_line;
const char *token_path = "";

int token_newline_mode;
int token_directive_mode;
int token_yacc_mode;
int token_scope_mode;
int token_raw_string_mode;

namespace {

// What token_next does with a byte that starts a step.
enum byte_class : uint8_t {
    BC_OTHER,      // punctuation: returned when the caller wants it
    BC_SPACE,      // skipped
    BC_WORD,       // starts a word
    BC_DIGIT,      // starts a number
    BC_QUOTE,      // starts a literal
    BC_SLASH,      // may start a comment
    BC_BACKSLASH,  // escapes the next character or the line end
    BC_HASH,       // directive prefix or "##" (directive mode)
    BC_COLON,      // "::" (scope mode)
    BC_PERCENT,    // yacc marker or prefix (yacc mode)
    BC_NUL,        // never a token: 0 is TOKEN_SYMBOL
};

constexpr bool ascii_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool white(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

constexpr std::array<uint8_t, 256> byte_classes = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; c++) {
        uint8_t k = BC_OTHER;
        if (c == 0)
            k = BC_NUL;
        else if (white(c))
            k = BC_SPACE;
        else if (ascii_letter(c) || c == '_' || c >= 128)
            k = BC_WORD;
        else if (ascii_digit(c))
            k = BC_DIGIT;
        else if (c == '"' || c == '\'')
            k = BC_QUOTE;
        else if (c == '/')
            k = BC_SLASH;
        else if (c == '\\')
            k = BC_BACKSLASH;
        else if (c == '#')
            k = BC_HASH;
        else if (c == ':')
            k = BC_COLON;
        else if (c == '%')
            k = BC_PERCENT;
        t[c] = k;
    }
    return t;
}();

constexpr std::array<uint8_t, 256> make_table(bool (*pred)(int))
{
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; c++)
        t[c] = pred(c) ? 1 : 0;
    return t;
}

constexpr auto is_space = make_table([](int c) { return white(c); });
[[maybe_unused]] constexpr auto is_word_char =
    make_table([](int c) { return ascii_letter(c) || ascii_digit(c) || c == '_' || c >= 128; });
constexpr auto is_number_char = make_table([](int c) { return ascii_letter(c) || ascii_digit(c) || c == '.'; });

// Bytes after the file's last one: the sentinel newline, then zeros, so the
// hot loops may look up to this far ahead without a bound test.
inline constexpr size_t PAD = 64;
// A buffer grown past this for a big file is given back after it.
inline constexpr size_t KEEP_MAX = size_t{16} << 20;

// The whole file is read into one buffer, kept from file to file; lines are
// NUL-terminated in place, so token_line points into the buffer and no line
// is copied. Bytes after the current line are still raw, which is what
// token_peekc looks at when it peeks past the line end. The byte after the
// file's last one is a newline, so the search for a line's end needs no
// bound.
struct tokenizer {
    char *buf = nullptr;  // cap bytes
    size_t cap = 0;
    size_t start = 0;  // first byte not yet taken into a line
    size_t end = 0;    // end of the file's bytes

    const char *ls = nullptr;  // current line: start, reading position, end
    const char *cp = nullptr;
    const char *ep = nullptr;
    bool have_line = false;  // a line has been read and the file has not ended
    bool in_line = false;    // ... and its line end has not been returned
    int continued = 0;       // the current line follows a backslash-newline

    char pushback[TOKEN_TEXT_SIZE] = {};  // empty while its first byte is NUL
    int last_code = TOKEN_EOF;
    std::string path;  // token_path points into it
};

tokenizer T;

// Sets of interested characters, remembered by the address of their string.
// With each, the bytes token_next passes over when it has no prefix: white
// space and the punctuation outside the set.
struct char_set {
    const char *key = nullptr;
    uint64_t bits[4] = {};
    std::array<uint8_t, 256> pass{};
};
// More entries than the sets any parser uses, so that none is built twice.
std::array<char_set, 16> set_cache;
unsigned set_next;

// The two sets last used are tried first: a parser that switches between
// two sets finds both at once. They start as an entry that no set has yet
// (the key of none is nullptr, and a set is never nullptr).
const char_set *set_recent[2] = {&set_cache[0], &set_cache[0]};

[[gnu::noinline]] const char_set *interested_set_slow(const char *s)
{
    const char_set *found = nullptr;
    if (set_recent[1]->key == s) {
        found = set_recent[1];
    } else {
        for (const char_set &e : set_cache)
            if (e.key == s) {
                found = &e;
                break;
            }
        if (found == nullptr) {
            char_set &e = set_cache[set_next++ % set_cache.size()];
            e.key = s;
            std::memset(e.bits, 0, sizeof e.bits);
            for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++)
                e.bits[*p >> 6] |= uint64_t{1} << (*p & 63);
            for (int c = 0; c < 256; c++)
                e.pass[c] = is_space[c] || (byte_classes[c] == BC_OTHER && !((e.bits[c >> 6] >> (c & 63)) & 1));
            found = &e;
        }
    }
    set_recent[1] = set_recent[0];
    set_recent[0] = found;
    return found;
}

inline const char_set *interested_set(const char *s)
{
    return set_recent[0]->key == s ? set_recent[0] : interested_set_slow(s);
}

inline bool in_set(const uint64_t *set, int c) { return (set[c >> 6] >> (c & 63)) & 1; }

// Makes the buffer hold at least n bytes; its contents are not kept.
void reserve(size_t n)
{
    if (n <= T.cap)
        return;
    std::free(T.buf);
    size_t cap = T.cap < 65536 ? 65536 : T.cap;
    while (cap < n)
        cap *= 2;
    T.buf = static_cast<char *>(std::malloc(cap));
    if (T.buf == nullptr)
        die_short_of_memory();
    T.cap = cap;
}

// Reads the whole file into the buffer. A read error ends the file there,
// as its end does.
void load(int fd, off_t size)
{
    size_t expect = size > 0 ? static_cast<size_t>(size) : 0;
    reserve(expect + 1 + PAD);
    size_t got = 0;
    for (;;) {
        size_t room = T.cap - PAD - got;
        bool failed;
        size_t n = read_up_to(fd, T.buf + got, room, got < expect ? expect - got : 0, &failed);
        got += n;
        if (failed || n < room)
            break;
        // The file grew, or gave no size: more room, keeping what is in.
        char *old = T.buf;
        size_t old_cap = T.cap;
        T.buf = nullptr;
        T.cap = 0;
        reserve(old_cap * 2);
        std::memcpy(T.buf, old, got);
        std::free(old);
    }
    T.end = got;
    T.buf[got] = '\n';
    std::memset(T.buf + got + 1, 0, PAD - 1);
}

// Takes the next line into ls/ep, without its line end; false at the end.
bool take_line()
{
    if (T.start >= T.end)
        return false;
    char *s = T.buf + T.start;
    // The newline after the last byte stops the search.
    auto *nl = const_cast<char *>(bytes_find_padded(s, T.buf + T.end + 1, '\n'));
    if (nl == T.buf + T.end) {
        // A last line without newline keeps whatever it ends with.
        *nl = '\0';
        T.ls = s;
        T.ep = nl;
        T.start = T.end;
        return true;
    }
    char *e = nl;
    *e = '\0';
    if (e > s && e[-1] == '\r')
        *--e = '\0';
    T.ls = s;
    T.ep = e;
    T.start = static_cast<size_t>(nl - T.buf) + 1;
    return true;
}

// Moves to the next line; false at the end of the file.
bool next_line()
{
    if (!take_line()) {
        T.have_line = T.in_line = false;
        T.cp = T.ep = T.ls = nullptr;
        token_line = nullptr;
        return false;
    }
    token_lineno++;
    token_line = T.ls;
    T.cp = T.ls;
    T.have_line = T.in_line = true;
    return true;
}

int nextc_slow()
{
    if (!T.in_line) {
        if (!next_line())
            return -1;
        if (T.cp < T.ep)
            return static_cast<unsigned char>(*T.cp++);
    }
    T.in_line = false;
    T.continued = 0;
    return '\n';
}

inline int nextc()
{
    if (T.cp < T.ep)
        return static_cast<unsigned char>(*T.cp++);
    return nextc_slow();
}

// Gives back the character just read; never crosses into the previous line.
inline void unnextc(int c)
{
    if (c < 0)
        return;
    if (c == '\n' && !T.in_line && T.have_line)
        T.in_line = true;
    else
        T.cp--;
}

// After "/*": the bytes up to the "*/" that ends the comment, searched in one
// pass over the rest of the line and the raw bytes after it. The line that
// holds the "*/" becomes current, numbered as if every line before it had
// been taken one by one; without one, the file ends.
[[gnu::noinline]] void skip_block_comment()
{
    char *end = T.buf + T.end;
    // The line ends after the current line are still raw: counted as they
    // are passed. The one after the last byte is not the file's; hidden.
    char sentinel = *end;
    *end = '\0';
    const char *close = nullptr;  // the "/" of "*/"
    long lines = 0;
#if defined(__SSE2__)
    // A close is a "/" whose byte before it is "*": the "*" of "/*" is
    // before T.cp, so the first "/" looked at is at T.cp + 1.
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i star = _mm_set1_epi8('*');
    const __m128i newline = _mm_set1_epi8('\n');
    const char *b = T.cp + 1;
    while (b < end && close == nullptr) {
        // Counts per byte lane, two a turn at most, summed before a lane
        // can pass 255.
        __m128i counts = _mm_setzero_si128();
        for (int k = 0; k < 127 && b < end; k++, b += 32) {
            __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
            __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 16));
            __m128i s0 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b - 1)), star);
            __m128i s1 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 15)), star);
            __m128i nl0 = _mm_cmpeq_epi8(v0, newline);
            __m128i nl1 = _mm_cmpeq_epi8(v1, newline);
            __m128i c0 = _mm_and_si128(_mm_cmpeq_epi8(v0, slash), s0);
            __m128i c1 = _mm_and_si128(_mm_cmpeq_epi8(v1, slash), s1);
            if (_mm_movemask_epi8(_mm_or_si128(c0, c1)) != 0) {
                auto half = [](__m128i v) { return static_cast<uint32_t>(_mm_movemask_epi8(v)); };
                uint32_t m = half(c0) | half(c1) << 16;
                uint32_t nls = half(nl0) | half(nl1) << 16;
                unsigned at = static_cast<unsigned>(std::countr_zero(m));
                lines += std::popcount(nls & ((uint32_t{1} << at) - 1));
                close = b + at;
                break;
            }
            counts = _mm_sub_epi8(_mm_sub_epi8(counts, nl0), nl1);
        }
        __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        lines += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
#else
    for (const char *p = T.cp + 1; p < end; p++) {
        if (*p == '/' && p[-1] == '*') {
            close = p;
            break;
        }
        lines += *p == '\n';
    }
#endif
    *end = sentinel;
    if (close != nullptr && close < T.ep) {
        T.cp = close + 1;
        return;
    }
    T.cp = T.ep;
    T.in_line = false;
    T.continued = 0;
    if (close == nullptr) {
        // Every line left is passed: a last one without newline counts too.
        if (T.start < T.end && T.buf[T.end - 1] != '\n')
            lines++;
        token_lineno += lines;
        T.start = T.end;
        next_line();
        return;
    }
    // The line of the close is taken as next_line takes it.
    const char *s = close;
    while (s > T.buf + T.start && s[-1] != '\n')
        s--;
    token_lineno += lines;
    T.start = static_cast<size_t>(s - T.buf);
    next_line();
    T.cp = close + 1;
}

// The closing quote of a literal in [p, end), the rest of a line: a
// backslash escapes the byte after it. Else end, or a backslash just before
// end, which escapes the line end. Sixteen bytes are searched at a time, and
// the escapes in them (many in tables of \u escapes) are passed in the same
// search; the bytes after a line are readable up to the buffer's padding.
inline const char *literal_end(const char *p, const char *end, char quote)
{
#if defined(__SSE2__)
    const __m128i qv = _mm_set1_epi8(quote);
    const __m128i bv = _mm_set1_epi8('\\');
    while (p < end) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        auto quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, qv)));
        auto escapes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, bv)));
        if (end - p < 16) {
            unsigned within = (1u << (end - p)) - 1;
            quotes &= within;
            escapes &= within;
        }
        const char *next = p + 16;
        // Each backslash before the first quote left drops itself and the
        // byte after it, in this block or as the next block's first.
        while (escapes != 0) {
            unsigned first = escapes & -escapes;
            if (quotes & (first - 1))
                break;
            auto i = static_cast<unsigned>(std::countr_zero(escapes));
            if (p + i + 1 == end)
                return p + i;
            if (i == 15)
                next = p + 17;
            quotes &= ~(3u << i);
            escapes &= ~(3u << i);
        }
        if (quotes != 0)
            return p + std::countr_zero(quotes);
        p = next;
    }
    return end;
#else
    for (; p < end; p++) {
        if (*p == quote || (*p == '\\' && p + 1 == end))
            return p;
        if (*p == '\\')
            p++;
    }
    return end;
#endif
}

// After the opening quote: the literal up to its closing quote. Inside a
// line the search does it; the line end is read as a byte, which is where
// the two kinds of literal differ.
inline void skip_literal(int quote)
{
    for (;;) {
        if (T.cp < T.ep) {
            const char *p = literal_end(T.cp, T.ep, static_cast<char>(quote));
            if (p < T.ep) {
                T.cp = p + 1;
                if (*p == quote)
                    return;
                if (nextc() < 0)  // the line end the backslash escapes
                    return;
                continue;
            }
            T.cp = T.ep;
        }
        int c = nextc();
        if (c < 0 || c == quote)
            return;
        if (c == '\\') {
            if (nextc() < 0)
                return;
        } else if (c == '\n' && quote == '\'') {
            // Leave the line end for newline mode to see.
            unnextc(c);
            return;
        }
    }
}

// After the quote of a raw string literal: its delimiter, then every byte up
// to ")delim" and a quote. A delimiter that cannot be one (longer than 16
// bytes, or holding a blank, a backslash or a parenthesis) leaves an
// ordinary literal.
[[gnu::noinline]] void skip_raw_literal()
{
    constexpr size_t DELIM_MAX = 16;
    const char *delim = T.cp;
    const char *p = T.cp;
    while (p < T.ep && p - delim <= static_cast<std::ptrdiff_t>(DELIM_MAX) && *p != '(' && *p != ')' && *p != '\\' &&
           *p != '"' && !is_space[static_cast<unsigned char>(*p)])
        p++;
    if (p >= T.ep || *p != '(' || p - delim > static_cast<std::ptrdiff_t>(DELIM_MAX)) {
        skip_literal('"');
        return;
    }
    // The line may go before the literal ends: the delimiter is kept apart.
    char saved[DELIM_MAX];
    size_t n = static_cast<size_t>(p - delim);
    std::memcpy(saved, delim, n);
    T.cp = p + 1;
    for (;;) {
        int c = nextc();
        if (c < 0)
            return;
        if (c == ')' && T.ep - T.cp > static_cast<std::ptrdiff_t>(n) && std::memcmp(T.cp, saved, n) == 0 &&
            T.cp[n] == '"') {
            T.cp += n + 1;
            return;
        }
    }
}

// At a word's first byte c: true when it is the prefix of a raw string
// literal, which is then skipped.
inline bool raw_literal(int c)
{
    const char *p = T.cp;
    if (c == 'u' && p[0] == '8')
        p++;
    if (c != 'R') {
        if ((c != 'L' && c != 'u' && c != 'U') || p[0] != 'R')
            return false;
        p++;
    }
    if (p[0] != '"')
        return false;
    T.cp = p + 1;
    skip_raw_literal();
    return true;
}

// Raw look at the bytes after the current line, without taking a line.
int peek_raw(int immediate)
{
    for (size_t i = T.start; i < T.end; i++) {
        int c = static_cast<unsigned char>(T.buf[i]);
        if (immediate || !is_space[c])
            return c;
    }
    return -1;
}

// Sets token_text to the pair and asks the lookup function about it.
int offer_pair(char a, char b, token_reserved_fn reserved)
{
    token_text[0] = a;
    token_text[1] = b;
    token_text[2] = '\0';
    return reserved ? reserved(token_text, 2) : 0;
}

bool only_space_before(const char *pos)
{
    for (const char *p = T.ls; p < pos; p++)
        if (!is_space[static_cast<unsigned char>(*p)])
            return false;
    return true;
}

}  // namespace

int token_open(const char *path)
{
    off_t size = 0;
    int fd = open_regular_file(path, &size);
    if (fd < 0)
        return 0;
    token_close();
    load(fd, size);
    ::close(fd);
    T.path.assign(path);
    token_path = T.path.c_str();
    T.start = 0;
    T.ls = T.cp = T.ep = nullptr;
    T.have_line = T.in_line = false;
    T.continued = 0;
    T.pushback[0] = '\0';
    T.last_code = TOKEN_EOF;
    token_line = nullptr;
    token_lineno = 0;
    token_newline_mode = token_directive_mode = token_yacc_mode = token_scope_mode = token_raw_string_mode = 0;
    return 1;
}

void token_close()
{
    if (T.cap > KEEP_MAX) {
        std::free(T.buf);
        T.buf = nullptr;
        T.cap = 0;
    }
    T.start = T.end = 0;
    T.ls = T.cp = T.ep = nullptr;
    T.have_line = T.in_line = false;
    T.pushback[0] = '\0';
    token_line = nullptr;
}

namespace {

// What a step of token_next found besides a token code: nothing to return,
// so the scan goes on; or a "#" or "%" that begins a word, so the scan goes
// on with that prefix.
constexpr int SCAN_ON = -1000;
constexpr int SCAN_PREFIXED = -1001;

// The first byte at p that is not a blank: a line's indentation, passed
// 32 bytes at a time. The NUL after every line ends the run, and the
// buffer's padding lets the loads reach past it.
inline const char *skip_indentation(const char *p)
{
#if defined(__SSE2__)
    for (;;) {
        auto blanks = [](const char *q) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
            // A blank is " ", or a byte from "\t" to "\r": moved to the
            // bottom of the signed range, those are the five lowest.
            __m128i control = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(-'\t' - 128))),
                                             _mm_set1_epi8(static_cast<char>(-128 + 5)));
            return static_cast<uint32_t>(
                _mm_movemask_epi8(_mm_or_si128(control, _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))));
        };
        uint32_t other = ~(blanks(p) | blanks(p + 16) << 16);
        if (other != 0)
            return p + std::countr_zero(other);
        p += 32;
    }
#else
    while (is_space[static_cast<unsigned char>(*p)])
        p++;
    return p;
#endif
}

// The next byte that pass does not pass over (white space, and punctuation
// the caller does not want; a line end only in newline mode), or -1 at the
// end of the input. Every line is followed by a NUL, which stops the scan
// inside a line without a bound check.
inline int next_significant(const uint8_t *pass)
{
    for (;;) {
        const char *p = T.cp;
        if (T.in_line) {
            while (pass[static_cast<unsigned char>(*p)])
                p++;
            if (p < T.ep) {
                T.cp = p + 1;
                return static_cast<unsigned char>(*p);
            }
            T.cp = p;
            T.in_line = false;
            T.continued = 0;
            if (token_newline_mode)
                return '\n';
        }
        if (!next_line())
            return -1;
        T.cp = skip_indentation(T.cp);
    }
}

// The length of the run of word bytes at p: ASCII letters and digits, "_"
// and bytes from 128 up. It stops at the NUL after every line.
inline size_t word_length(const char *p)
{
#if defined(__SSE2__)
    size_t n = 0;
    for (;;) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n));
        // Letters in either case: (c | 0x20) - 'a' below 26, compared signed
        // after moving the range to the bottom.
        __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
        __m128i letter = _mm_cmplt_epi8(_mm_add_epi8(lower, _mm_set1_epi8(static_cast<char>(-'a' - 128))),
                                        _mm_set1_epi8(static_cast<char>(-128 + 26)));
        __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(-'0' - 128))),
                                       _mm_set1_epi8(static_cast<char>(-128 + 10)));
        __m128i under = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
        auto word = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), under)) |
                                          _mm_movemask_epi8(v));
        if (word != 0xffff)
            return n + static_cast<size_t>(std::countr_one(word));
        n += 16;
    }
#else
    const char *q = p;
    while (is_word_char[static_cast<unsigned char>(*q)])
        q++;
    return static_cast<size_t>(q - p);
#endif
}

// Copies n bytes (at most TOKEN_TEXT_SIZE - 1) of a word in the buffer to
// token_text and ends them with a NUL. The source may be read up to 15 bytes
// past the word, which the buffer's padding allows.
inline void copy_word(const char *w, size_t n)
{
#if defined(__SSE2__)
    for (size_t i = 0; i < n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(token_text + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + i)));
#else
    std::memcpy(token_text, w, n);
#endif
    token_text[n] = '\0';
}

// The word whose first byte was just read, after the prefix (if not 0),
// into token_text; its code.
inline int read_word(char prefix, token_reserved_fn reserved)
{
    const char *w = T.cp - 1;
    size_t len = 1 + word_length(T.cp);
    T.cp = w + len;
    size_t n;
    // A word too long for token_text keeps its head; the rest of it is
    // skipped with it.
    if (!prefix) {
        n = len < TOKEN_TEXT_SIZE - 1 ? len : TOKEN_TEXT_SIZE - 1;
        copy_word(w, n);
    } else {
        token_text[0] = prefix;
        if (len > TOKEN_TEXT_SIZE - 2)
            len = TOKEN_TEXT_SIZE - 2;
        std::memcpy(token_text + 1, w, len);
        n = len + 1;
        token_text[n] = '\0';
    }
    return reserved ? reserved(token_text, static_cast<int>(n)) : TOKEN_SYMBOL;
}

// After "/": a comment is skipped; a lone "/" is passed over.
inline void skip_comment()
{
    int d = nextc();
    if (d == '/')
        T.cp = T.ep;  // the line end stays, for newline mode
    else if (d == '*')
        skip_block_comment();
    else
        unnextc(d);
}

// After "\": at a line's end it joins the next line to this one.
inline void skip_backslash()
{
    if (T.cp == T.ep) {
        nextc();  // the line end
        T.continued = 1;
    } else {
        nextc();
    }
}

// After "#" in directive mode: "##", or a "#" that begins a directive word
// when only blanks stand before it on a line of its own.
[[gnu::noinline]] int directive_start(char &prefix, token_reserved_fn reserved)
{
    if (T.cp < T.ep && *T.cp == '#') {
        T.cp++;
        if (int code = offer_pair('#', '#', reserved))
            return code;
    } else if (!T.continued && only_space_before(T.cp - 1)) {
        prefix = '#';
        return SCAN_PREFIXED;
    }
    return SCAN_ON;
}

// After ":" in scope mode: "::".
inline int scope_operator(token_reserved_fn reserved)
{
    if (T.cp < T.ep && *T.cp == ':') {
        T.cp++;
        if (int code = offer_pair(':', ':', reserved))
            return code;
    }
    return SCAN_ON;
}

// After "%" in yacc mode, in the first column only: "%%", "%{" and "%}",
// or a "%" that begins a directive word.
[[gnu::noinline]] int yacc_marker(char &prefix, token_reserved_fn reserved)
{
    if (T.cp - 1 != T.ls)
        return SCAN_ON;
    int d = T.cp < T.ep ? static_cast<unsigned char>(*T.cp) : '\n';
    if (d == '%' || d == '{' || d == '}') {
        T.cp++;
        if (int code = offer_pair('%', static_cast<char>(d), reserved))
            return code;
    } else if (!is_space[d]) {
        prefix = '%';
        return SCAN_PREFIXED;
    }
    return SCAN_ON;
}

// Any other byte: a token when the caller is interested in it.
// The set is looked up only here: most calls return a word before any
// punctuation is met.
inline int other_byte(int c, const char *interested)
{
    return !interested || in_set(interested_set(interested)->bits, c) ? c : SCAN_ON;
}

}  // namespace

int token_next(const char *interested, token_reserved_fn reserved)
{
    if (T.pushback[0]) {
        std::memcpy(token_text, T.pushback, std::strlen(T.pushback) + 1);
        T.pushback[0] = '\0';
        return T.last_code;
    }
    // A closed tokenizer has no line and no bytes left: the reading below
    // ends at once.
    char prefix = 0;
    const uint8_t *pass = interested ? interested_set(interested)->pass.data() : is_space.data();
    for (;;) {
        // After a prefix, punctuation is not passed over: it ends the word
        // the prefix began.
        int c = next_significant(prefix ? is_space.data() : pass);
        if (c < 0)
            return T.last_code = TOKEN_EOF;
        if (c == '\n')
            return T.last_code = TOKEN_NEWLINE;

        int code = SCAN_ON;
        uint8_t kind = byte_classes[c];
        // Most bytes that stop the scan begin a word: tested before the
        // switch, which costs more when it guesses wrong.
        if (kind == BC_WORD) {
            // L"..." and L'...' are wide literals, skipped as the quote's.
            bool wide = c == 'L' && !prefix && T.cp < T.ep && (*T.cp == '"' || *T.cp == '\'');
            if (!wide && !(token_raw_string_mode && !prefix && raw_literal(c)))
                return T.last_code = read_word(prefix, reserved);
            prefix = 0;
            continue;
        }
        switch (kind) {
        case BC_DIGIT:
            while (is_number_char[static_cast<unsigned char>(*T.cp)])
                T.cp++;
            break;
        case BC_QUOTE:
            skip_literal(c);
            break;
        case BC_SLASH:
            skip_comment();
            break;
        case BC_BACKSLASH:
            skip_backslash();
            break;
        case BC_HASH:
            code = token_directive_mode ? directive_start(prefix, reserved) : other_byte(c, interested);
            break;
        case BC_COLON:
            code = token_scope_mode ? scope_operator(reserved) : other_byte(c, interested);
            break;
        case BC_PERCENT:
            code = token_yacc_mode ? yacc_marker(prefix, reserved) : other_byte(c, interested);
            break;
        case BC_NUL:
            break;
        default:
            code = other_byte(c, interested);
            break;
        }
        if (code == SCAN_PREFIXED)
            continue;
        if (code != SCAN_ON)
            return T.last_code = code;
        prefix = 0;
    }
}

void token_pushback() { std::memcpy(T.pushback, token_text, std::strlen(token_text) + 1); }

int token_peekc(int immediate)
{
    if (T.in_line) {
        if (immediate)
            return T.cp < T.ep ? static_cast<unsigned char>(*T.cp) : '\n';
        while (T.cp < T.ep && is_space[static_cast<unsigned char>(*T.cp)])
            T.cp++;
        if (T.cp < T.ep)
            return static_cast<unsigned char>(*T.cp);
    }
    return peek_raw(immediate);
}

int token_at_first_column()
{
    if (!T.have_line)
        return 0;
    if (T.in_line)
        return T.cp == T.ls + 1;
    return T.ep == T.ls;
}
