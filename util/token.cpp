#include "util/token.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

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
constexpr auto is_word_char =
    make_table([](int c) { return ascii_letter(c) || ascii_digit(c) || c == '_' || c >= 128; });
constexpr auto is_number_char = make_table([](int c) { return ascii_letter(c) || ascii_digit(c) || c == '.'; });

inline constexpr size_t READ_CHUNK = 64 * 1024;

// The file is read in large blocks; lines are NUL-terminated in place, so
// token_line points into the block and no line is copied. Bytes after the
// current line are still raw, which is what token_peekc looks at when it
// peeks past the line end.
struct tokenizer {
    int fd = -1;
    char *buf = nullptr;  // cap bytes; one is always kept free for a NUL
    size_t cap = 0;
    size_t start = 0;  // first byte not yet taken into a line
    size_t end = 0;    // end of the bytes read
    bool eof = false;
    // A block replaced while the current line still lives in it; freed when
    // the next line is taken.
    char *retired = nullptr;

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
struct char_set {
    const char *key = nullptr;
    uint64_t bits[4] = {};
};
std::array<char_set, 8> set_cache;
unsigned set_next;

const uint64_t *interested_set(const char *s)
{
    for (const char_set &e : set_cache)
        if (e.key == s)
            return e.bits;
    char_set &e = set_cache[set_next++ % set_cache.size()];
    e.key = s;
    std::memset(e.bits, 0, sizeof e.bits);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++)
        e.bits[*p >> 6] |= uint64_t{1} << (*p & 63);
    return e.bits;
}

inline bool in_set(const uint64_t *set, int c) { return (set[c >> 6] >> (c & 63)) & 1; }

char *alloc_block(size_t n)
{
    char *p = static_cast<char *>(std::malloc(n));
    if (!p)
        die_short_of_memory();
    return p;
}

// Reads more bytes after end; false when the file has no more.
bool read_block()
{
    if (T.eof)
        return false;
    for (;;) {
        ssize_t n = ::read(T.fd, T.buf + T.end, T.cap - 1 - T.end);
        if (n > 0) {
            T.end += static_cast<size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A read error ends the file like its end does.
        T.eof = true;
        return false;
    }
}

// Makes room after end, keeping the unread bytes [start, end). When
// keep_line is set the current line may still be in use and must not move:
// the unread bytes go to a new block and the old one is retired.
void make_room(bool keep_line)
{
    size_t unread = T.end - T.start;
    size_t need = unread + 1 < T.cap / 2 ? T.cap : T.cap * 2;
    if (!keep_line && need == T.cap) {
        std::memmove(T.buf, T.buf + T.start, unread);
    } else {
        char *nb = alloc_block(need);
        std::memcpy(nb, T.buf + T.start, unread);
        if (keep_line && T.retired == nullptr && T.have_line)
            T.retired = T.buf;
        else
            std::free(T.buf);
        T.buf = nb;
        T.cap = need;
    }
    T.start = 0;
    T.end = unread;
}

bool fill(bool keep_line)
{
    if (T.eof)
        return false;
    if (T.end + 1 >= T.cap || T.start > 0)
        make_room(keep_line);
    return read_block();
}

// Takes the next line into ls/ep, without its line end; false at the end.
bool take_line()
{
    if (T.retired) {
        std::free(T.retired);
        T.retired = nullptr;
    }
    size_t scanned = T.start;
    char *nl;
    for (;;) {
        nl = static_cast<char *>(std::memchr(T.buf + scanned, '\n', T.end - scanned));
        if (nl)
            break;
        size_t done = T.end - T.start;
        if (!fill(false)) {
            if (T.start == T.end)
                return false;
            // A last line without newline keeps whatever it ends with.
            T.buf[T.end] = '\0';
            T.ls = T.buf + T.start;
            T.ep = T.buf + T.end;
            T.start = T.end;
            return true;
        }
        scanned = T.start + done;
    }
    char *e = nl;
    *e = '\0';
    if (e > T.buf + T.start && e[-1] == '\r')
        *--e = '\0';
    T.ls = T.buf + T.start;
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

// The line end (or the end of the file) just after the current line is
// consumed, and the next line becomes current.
void skip_block_comment()
{
    for (;;) {
        const char *p = T.cp;
        while ((p = static_cast<const char *>(std::memchr(p, '*', static_cast<size_t>(T.ep - p)))) != nullptr) {
            if (p + 1 < T.ep && p[1] == '/') {
                T.cp = p + 2;
                return;
            }
            p++;
        }
        T.cp = T.ep;
        T.in_line = false;
        T.continued = 0;
        if (!next_line())
            return;
    }
}

inline void skip_literal(int quote)
{
    for (;;) {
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
void skip_raw_literal()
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
    size_t i = T.start;
    for (;;) {
        for (; i < T.end; i++) {
            int c = static_cast<unsigned char>(T.buf[i]);
            if (immediate || !is_space[c])
                return c;
        }
        size_t off = i - T.start;
        if (!fill(true))
            return -1;
        i = T.start + off;
    }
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
    int fd = open_regular_file(path);
    if (fd < 0)
        return 0;
    token_close();
    T.fd = fd;
    T.path.assign(path);
    token_path = T.path.c_str();
    T.cap = READ_CHUNK;
    T.buf = alloc_block(T.cap);
    T.start = T.end = 0;
    T.eof = false;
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
    if (T.fd >= 0)
        ::close(T.fd);
    T.fd = -1;
    std::free(T.buf);
    std::free(T.retired);
    T.buf = T.retired = nullptr;
    T.cap = T.start = T.end = 0;
    T.eof = true;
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

// The next byte that is not white space (a line end only in newline mode),
// or -1 at the end of the input. Every line is followed by a NUL, which
// stops the scan inside a line without a bound check.
inline int next_significant()
{
    if (T.cp)
        while (is_space[static_cast<unsigned char>(*T.cp)])
            T.cp++;
    int c;
    do {
        c = nextc();
    } while (c >= 0 && is_space[c] && !(c == '\n' && token_newline_mode));
    return c;
}

// The word whose first byte was just read, after the prefix (if not 0),
// into token_text; its code.
inline int read_word(char prefix, token_reserved_fn reserved)
{
    const char *w = T.cp - 1;
    const char *p = T.cp;
    while (is_word_char[static_cast<unsigned char>(*p)])
        p++;
    T.cp = p;
    size_t n = 0;
    if (prefix)
        token_text[n++] = prefix;
    size_t len = static_cast<size_t>(p - w);
    // A word too long for token_text keeps its head; the rest of it is
    // skipped with it.
    if (len > TOKEN_TEXT_SIZE - 1 - n)
        len = TOKEN_TEXT_SIZE - 1 - n;
    std::memcpy(token_text + n, w, len);
    n += len;
    token_text[n] = '\0';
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
inline int directive_start(char &prefix, token_reserved_fn reserved)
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
inline int yacc_marker(char &prefix, token_reserved_fn reserved)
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
inline int other_byte(int c, const uint64_t *set) { return !set || in_set(set, c) ? c : SCAN_ON; }

}  // namespace

int token_next(const char *interested, token_reserved_fn reserved)
{
    if (T.pushback[0]) {
        std::memcpy(token_text, T.pushback, std::strlen(T.pushback) + 1);
        T.pushback[0] = '\0';
        return T.last_code;
    }
    if (!T.buf)
        return T.last_code = TOKEN_EOF;
    const uint64_t *set = interested ? interested_set(interested) : nullptr;
    char prefix = 0;
    for (;;) {
        int c = next_significant();
        if (c < 0)
            return T.last_code = TOKEN_EOF;
        if (c == '\n')
            return T.last_code = TOKEN_NEWLINE;

        int code = SCAN_ON;
        switch (byte_classes[c]) {
        case BC_WORD:
            // L"..." and L'...' are wide literals, skipped as the quote's.
            if (!prefix && c == 'L' && T.cp < T.ep && (*T.cp == '"' || *T.cp == '\''))
                break;
            if (token_raw_string_mode && !prefix && raw_literal(c))
                break;
            return T.last_code = read_word(prefix, reserved);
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
            code = token_directive_mode ? directive_start(prefix, reserved) : other_byte(c, set);
            break;
        case BC_COLON:
            code = token_scope_mode ? scope_operator(reserved) : other_byte(c, set);
            break;
        case BC_PERCENT:
            code = token_yacc_mode ? yacc_marker(prefix, reserved) : other_byte(c, set);
            break;
        case BC_NUL:
            break;
        default:
            code = other_byte(c, set);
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
    if (!T.buf)
        return -1;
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
