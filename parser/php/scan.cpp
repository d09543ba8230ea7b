// The PHP scanner. Longest match, the earlier rule winning a tie, over four
// start conditions: HTML text, PHP code, and the insides of double- and
// single-quoted strings. Input comes from the line table in blocks into a
// buffer that keeps the current token whole, growing for a long one, so no
// token is too long to scan.
#include "parser/php/php.h"

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "parser/options.h"
#include "util/bytes.h"
#include "util/diag.h"
#include "util/linetable.h"
#include "util/strbuf.h"

const char *php_text = "";
size_t php_leng;
strbuf *php_string;
long php_lineno;
int php_brace_depth;
int php_member;
int php_comment_open;

namespace {

constexpr size_t PHP_BUFFER_SIZE = 16384;
constexpr int64_t PHP_READ_SIZE = 8192;
constexpr const char *NO_BUFFER = "out of dynamic memory in yy_create_buffer()";

// SC_HEREDOC (the body of a heredoc or nowdoc) is entered under -x only.
enum start_condition { SC_HTML, SC_PHP, SC_DQUOTE, SC_SQUOTE, SC_HEREDOC };

enum char_class : uint16_t {
    CC_IDSTART = 1,  // letter, "_", byte 128 and above
    CC_IDCHAR = 2,   // CC_IDSTART and digits
    CC_DIGIT = 4,
    CC_BLANK = 8,      // space, tab
    CC_ALPHA = 16,     // ASCII letters
    CC_HTML = 32,      // HTML text without a rule of its own: not "<", newline, NUL
    CC_DQ = 64,        // double-quoted string text: not '"', "\", "$", newline, NUL
    CC_SQ = 128,       // single-quoted string text: not "'", "\", newline, NUL
    CC_LINE = 256,     // line comment text: not "?", newline, NUL
    CC_HEREDOC = 512,  // heredoc text: not "\", "$", newline, NUL
    CC_NOWDOC = 1024,  // nowdoc text: not newline, NUL
};

constexpr std::array<uint16_t, 256> CLS = [] {
    std::array<uint16_t, 256> t{};
    for (int c = 0; c < 256; c++) {
        uint16_t v = 0;
        bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (alpha || c == '_' || c >= 128)
            v |= CC_IDSTART | CC_IDCHAR;
        if (c >= '0' && c <= '9')
            v |= CC_IDCHAR | CC_DIGIT;
        if (c == ' ' || c == '\t')
            v |= CC_BLANK;
        if (alpha)
            v |= CC_ALPHA;
        if (c != '<' && c != '\n' && c != '\0')
            v |= CC_HTML;
        if (c != '"' && c != '\\' && c != '$' && c != '\n' && c != '\0')
            v |= CC_DQ;
        if (c != '\'' && c != '\\' && c != '\n' && c != '\0')
            v |= CC_SQ;
        if (c != '?' && c != '\n' && c != '\0')
            v |= CC_LINE;
        if (c != '\\' && c != '$' && c != '\n' && c != '\0')
            v |= CC_HEREDOC;
        if (c != '\n' && c != '\0')
            v |= CC_NOWDOC;
        t[static_cast<size_t>(c)] = v;
    }
    return t;
}();

// The input window: [buf, lim) holds read bytes and *lim is a NUL, so a scan
// over a class that excludes NUL stops at lim without a bounds test. Bytes
// from tok on (the token being matched) are kept when the buffer is refilled.
struct scanner {
    char *buf = nullptr;
    size_t cap = 0;
    char *tok = nullptr;
    char *cur = nullptr;
    char *lim = nullptr;
    bool eof = true;
    start_condition cond = SC_HTML;
    uint8_t after_member = 0;  // the last operator was "->" (1) or "::" (2)
    char *held = nullptr;       // the NUL that ends php_text in the buffer
    char hold = 0;              // the byte it replaced
    bool punctuation = false;   // ";", "," and "=" are returned (-x)
    // The open heredoc or nowdoc: its closing label, and whether the next
    // byte begins a line of the body.
    char label[512] = {};
    size_t label_len = 0;
    bool nowdoc = false;
    bool line_start = false;
} S;

uint16_t cls(size_t k) { return CLS[static_cast<uint8_t>(S.cur[k])]; }

// Reads the next block behind lim; false at the end of input.
bool fill()
{
    if (S.eof)
        return false;
    size_t keep = static_cast<size_t>(S.lim - S.tok);
    size_t shift = static_cast<size_t>(S.tok - S.buf);
    if (shift > 0)
        std::memmove(S.buf, S.tok, keep);
    // The rest of the text comes in one piece, however long.
    int64_t left = linetable_left();
    size_t block = left > PHP_READ_SIZE ? static_cast<size_t>(left) : static_cast<size_t>(PHP_READ_SIZE);
    if (S.cap - keep - 1 < block) {
        size_t cap = S.cap * 2;
        while (cap - keep - 1 < block)
            cap *= 2;
        auto *p = static_cast<char *>(std::realloc(S.buf, cap));
        if (p == nullptr)
            die_with_code(2, "%s", NO_BUFFER);
        S.buf = p;
        S.cap = cap;
    }
    size_t cur = static_cast<size_t>(S.cur - S.tok);
    S.tok = S.buf;
    S.cur = S.buf + cur;
    S.lim = S.buf + keep;
    int64_t n = linetable_read(S.lim, static_cast<int64_t>(block));
    if (n <= 0) {
        S.eof = true;
        *S.lim = '\0';
        return false;
    }
    S.lim += n;
    *S.lim = '\0';
    return true;
}

int at_after_fill(size_t k)
{
    while (static_cast<size_t>(S.lim - S.cur) <= k)
        if (!fill())
            return -1;
    return static_cast<uint8_t>(S.cur[k]);
}

// The byte k places after cur, or -1 past the end of input.
inline int at(size_t k)
{
    if (static_cast<size_t>(S.lim - S.cur) > k)
        return static_cast<uint8_t>(S.cur[k]);
    return at_after_fill(k);
}

// The offset of the first byte at or after cur + k outside the class mask
// (which must exclude NUL, the sentinel).
size_t span(size_t k, uint16_t mask)
{
    for (;;) {
        const char *p = S.cur + k;
        while (CLS[static_cast<uint8_t>(*p)] & mask)
            p++;
        k = static_cast<size_t>(p - S.cur);
        if (p < S.lim || !fill())
            return k;
    }
}

// The length of the run of bytes of the class mask at cur, within the
// buffer: for text that is passed on at once and need not stay whole.
size_t span_here(uint16_t mask)
{
    const char *p = S.cur;
    while (CLS[static_cast<uint8_t>(*p)] & mask)
        p++;
    return static_cast<size_t>(p - S.cur);
}

// Whether the bytes at cur + k spell lit (lower case), letters in any case.
bool match_nocase(size_t k, const char *lit)
{
    for (; *lit != '\0'; k++, lit++) {
        int c = at(k);
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        if (c != *lit)
            return false;
    }
    return true;
}

void trace(const char *p, size_t n)
{
    if (opt_debug)
        std::fwrite(p, 1, n, stderr);
}

// Traces the n bytes at cur and moves past them.
void echo(size_t n)
{
    trace(S.cur, n);
    S.cur += n;
}

// Traces prefix, the n bytes at p and ">".
void trace_marked(const char *prefix, const char *p, size_t n)
{
    if (!opt_debug)
        return;
    std::fputs(prefix, stderr);
    std::fwrite(p, 1, n, stderr);
    std::fputc('>', stderr);
}

[[gnu::always_inline]] inline void newline()
{
    php_lineno++;
    echo(1);
}

// Makes the n bytes at cur + k the text of the token returned: php_text
// points at them, and a NUL stands after them until the next php_lex.
void set_text(size_t k, size_t n)
{
    php_text = S.cur + k;
    php_leng = n;
    S.held = S.cur + k + n;
    S.hold = *S.held;
    *S.held = '\0';
}

// Puts back the byte that the NUL after php_text replaced.
void release_text()
{
    if (S.held != nullptr)
        *S.held = S.hold;
    S.held = nullptr;
}

// "${" name "}" or "$" name at cur: the length of the whole match (0 for
// none), with the name's offset and length.
size_t match_variable(size_t *name, size_t *len)
{
    if (at(1) == '{') {
        if (at(2) < 0 || !(cls(2) & CC_IDSTART))
            return 0;
        size_t end = span(3, CC_IDCHAR);
        if (at(end) != '}')
            return 0;
        *name = 2;
        *len = end - 2;
        return end + 1;
    }
    if (at(1) < 0 || !(cls(1) & CC_IDSTART))
        return 0;
    *name = 1;
    *len = span(2, CC_IDCHAR) - 1;
    return *len + 1;
}

int variable(size_t name, size_t len, size_t whole, bool member = false)
{
    if (S.cond == SC_DQUOTE)
        strbuf_putn(php_string, S.cur, whole);
    set_text(name, len);
    if (opt_debug)
        php_debug("<V:%s>", php_text);
    S.cur += whole;
    php_member = member;
    return PHP_VARIABLE;
}

// -- SC_HTML ------------------------------------------------------------

void enter_php(size_t n)
{
    echo(n);
    S.cond = SC_PHP;
    S.after_member = 0;
}

// "<script", blanks, "language=", an optional quote, "php", an optional
// quote, ">", in any case: its length, or 0.
size_t match_script_tag()
{
    if (!match_nocase(0, "<script"))
        return 0;
    size_t k = span(7, CC_BLANK);
    if (k == 7 || !match_nocase(k, "language="))
        return 0;
    k += 9;
    if (at(k) == '"')
        k++;
    if (!match_nocase(k, "php"))
        return 0;
    k += 3;
    if (at(k) == '"')
        k++;
    return at(k) == '>' ? k + 1 : 0;
}

void lex_html()
{
    switch (*S.cur) {
    case '\n':
        newline();
        return;
    case '<':
        if (at(1) == '?') {
            if (match_nocase(2, "php"))
                enter_php(5);
            else
                enter_php(at(2) == '=' ? 3 : 2);
        } else if (at(1) == '%') {
            enter_php(2);
        } else if (size_t n = match_script_tag(); n > 0) {
            enter_php(n);
        } else {
            echo(1);
        }
        return;
    default:
        // Runs of plain text are echoed at once; a NUL byte is text too.
        echo(*S.cur == '\0' ? 1 : span_here(CC_HTML));
        return;
    }
}

// -- SC_PHP -------------------------------------------------------------

long count_newlines(const char *p, size_t n)
{
    long count = 0;
    const char *end = p + n;
    while ((p = bytes_find(p, end, '\n')) != nullptr) {
        count++;
        p++;
    }
    return count;
}

// "/*" at cur: the comment runs through its "*/", or to the end of input.
// It is passed a slash at a time: only a slash can end it.
[[gnu::always_inline]] inline void block_comment()
{
    php_debug("</*");
    S.cur += 2;
    bool star = false;  // the last byte passed was a "*" of the comment
    for (;;) {
        S.tok = S.cur;
        if (S.cur == S.lim && !fill()) {
            php_comment_open = 1;
            return;
        }
        size_t left = static_cast<size_t>(S.lim - S.cur);
        const char *slash =
            star && *S.cur == '/' ? S.cur : static_cast<const char *>(std::memchr(S.cur + 1, '/', left - 1));
        size_t n = slash != nullptr ? static_cast<size_t>(slash + 1 - S.cur) : left;
        bool closed = slash != nullptr && (slash == S.cur || slash[-1] == '*');
        star = slash == nullptr && S.cur[left - 1] == '*';
        php_lineno += count_newlines(S.cur, n);
        echo(n);
        if (closed) {
            php_debug(">");
            return;
        }
    }
}

// "//" or "#" at cur, through the rest of the line but not its newline, and
// not a "?>", which closes the PHP code as it does outside a comment. The
// text is traced as it goes, so a comment of any length needs no buffer.
void line_comment()
{
    php_debug("<");
    for (;;) {
        S.tok = S.cur;
        int c = at(0);
        if (c < 0 || c == '\n' || (c == '?' && at(1) == '>'))
            break;
        // The first byte may be the comment's "#" or a "?" that is no "?>".
        S.cur++;
        size_t n = span_here(CC_LINE);
        S.cur--;
        echo(n + 1);
    }
    php_debug(">");
}

// Passes the byte at cur, counting a newline.
void pass_byte()
{
    if (*S.cur == '\n')
        newline();
    else
        echo(1);
}

// "#[" at cur (-x): a PHP 8 attribute, passed whole through its matching
// "]", with brackets and quoted strings inside it; traced as "<", the text
// and ">". The end of input ends it.
[[gnu::noinline]] void attribute()
{
    php_debug("<");
    int depth = 0;
    for (;;) {
        S.tok = S.cur;
        int c = at(0);
        if (c < 0)
            break;
        if (c == '"' || c == '\'') {
            pass_byte();
            for (;;) {
                S.tok = S.cur;
                int d = at(0);
                if (d < 0)
                    break;
                if (d == '\\' && at(1) >= 0)
                    pass_byte();
                pass_byte();
                if (d == c)
                    break;
            }
            continue;
        }
        depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        pass_byte();
        if (c == ']' && depth == 0)
            break;
    }
    php_debug(">");
}

// "<<<" at cur (-x): a heredoc ("<<<" blanks LABEL or "LABEL") or a nowdoc
// ('LABEL') whose label ends its line opens its body; false, with nothing
// passed, for a "<<<" that is not one.
[[gnu::noinline]] bool heredoc_open()
{
    size_t k = span(3, CC_BLANK);
    int quote = at(k);
    if (quote == '"' || quote == '\'')
        k++;
    else
        quote = 0;
    if (at(k) < 0 || !(cls(k) & CC_IDSTART))
        return false;
    size_t end = span(k + 1, CC_IDCHAR);
    size_t len = end - k;
    if (quote != 0 && at(end++) != quote)
        return false;
    if (at(end) != '\n' || len >= sizeof S.label)
        return false;
    std::memcpy(S.label, S.cur + k, len);
    S.label_len = len;
    S.nowdoc = quote == '\'';
    S.line_start = true;
    echo(end);
    newline();
    strbuf_reset(php_string);
    S.cond = SC_HEREDOC;
    return true;
}

// "(", blanks, a type name in any case, blanks, ")": its length, or 0.
[[gnu::always_inline]] inline size_t match_cast()
{
    static constexpr const char *TYPES[] = {"int",   "integer", "bool", "boolean", "string",
                                            "array", "object",  "real", "double",  "float"};
    size_t k = span(1, CC_BLANK);
    size_t end = span(k, CC_ALPHA);
    if (end == k || end - k > 7)
        return 0;
    bool found = false;
    for (const char *t : TYPES)
        if (std::strlen(t) == end - k && match_nocase(k, t))
            found = true;
    if (!found)
        return 0;
    end = span(end, CC_BLANK);
    return at(end) == ')' ? end + 1 : 0;
}

// A number at cur: "-"?, then digits and an optional "l" or "L", or digits?,
// ".", digits and an optional exponent. Its length, or 0.
[[gnu::always_inline]] inline size_t match_number()
{
    size_t k = at(0) == '-' ? 1 : 0;
    size_t d = span(k, CC_DIGIT);
    if (at(d) == '.' && at(d + 1) >= 0 && (cls(d + 1) & CC_DIGIT)) {
        size_t f = span(d + 2, CC_DIGIT);
        int e = at(f);
        if (e == 'e' || e == 'E') {
            size_t s = f + 1;
            if (at(s) == '+' || at(s) == '-')
                s++;
            if (at(s) >= 0 && (cls(s) & CC_DIGIT))
                f = span(s + 1, CC_DIGIT);
        }
        return f;
    }
    if (d == k)
        return 0;
    return at(d) == 'l' || at(d) == 'L' ? d + 1 : d;
}

// Operators read as one group, longest first among those that begin with
// the same byte; any other operator byte is a group of its own, with an "="
// after it if one follows.
// clang-format off
constexpr std::string_view OPERATORS[] = {
    "!==", "&&=", "&&", "**=", "**", "++", "--", "->", "...", "::", "<<=", "<=>", "<<<", "<<",
    "<>",  "===", "=>", ">>=", ">>", "?\?=", "??", "||=", "||",
};
// clang-format on

constexpr std::array<uint8_t, 256> OPERATOR_GROUPS = [] {
    std::array<uint8_t, 256> t{};  // the number of groups beginning with a byte
    for (std::string_view g : OPERATORS)
        t[static_cast<uint8_t>(g[0])]++;
    return t;
}();

// The groups that begin with one byte stand together, longest first.
static_assert([] {
    for (size_t i = 1; i < std::size(OPERATORS); i++) {
        if (OPERATORS[i][0] == OPERATORS[i - 1][0] && OPERATORS[i].size() > OPERATORS[i - 1].size())
            return false;
        for (size_t j = 0; j + 1 < i; j++)
            if (OPERATORS[j][0] == OPERATORS[i][0] && OPERATORS[i - 1][0] != OPERATORS[i][0])
                return false;
    }
    return true;
}());

constexpr std::array<uint8_t, 256> OPERATOR_FIRST = [] {
    std::array<uint8_t, 256> t{};  // the index of the first of them
    for (size_t i = std::size(OPERATORS); i-- > 0;)
        t[static_cast<uint8_t>(OPERATORS[i][0])] = static_cast<uint8_t>(i);
    return t;
}();

// The length of the operator group at cur.
[[gnu::always_inline]] inline size_t match_operator()
{
    uint8_t c = static_cast<uint8_t>(*S.cur);
    for (size_t i = OPERATOR_FIRST[c], e = i + OPERATOR_GROUPS[c]; i < e; i++) {
        std::string_view g = OPERATORS[i];
        size_t k = 1;
        while (k < g.size() && at(k) == static_cast<uint8_t>(g[k]))
            k++;
        if (k == g.size())
            return k;
    }
    static constexpr std::string_view WITH_EQUALS = "!%&*+-./<=>^|";
    return WITH_EQUALS.find(static_cast<char>(c)) != std::string_view::npos && at(1) == '=' ? 2 : 1;
}

// The identifier of n bytes at cur.
int identifier(size_t n, bool member)
{
    int code = php_word_code(S.cur, static_cast<int>(n));
    set_text(0, n);
    S.cur += n;
    php_member = member;
    if (opt_debug)
        php_debug(code > 2000 ? "<Reserved:%s>" : "<T:%s>", php_text);
    if (code > 2000)
        return code;
    return PHP_IDENT;
}

int brace(int c)
{
    php_brace_depth += c == '{' ? 1 : -1;
    if (opt_debug)
        php_debug("%c[%d]", c, php_brace_depth);
    S.cur++;
    return c;
}

void enter_string(start_condition cond)
{
    strbuf_reset(php_string);
    S.cond = cond;
    S.cur++;
}

// One rule in PHP code: the token code, or -1 when nothing is returned.
// PUNCT (-x, for the handler's lists of constants): ";", "," and a lone "="
// are returned as tokens. The classic scanner is the instance without it.
template <bool PUNCT>
int php_rule()
{
    int c = static_cast<uint8_t>(*S.cur);
    uint8_t member = S.after_member;
    S.after_member = 0;
    php_member = 0;
    switch (c) {
    case '\n':
    case ' ':
    case '\t':
    case '\r':
    case '\f':
    case '\v':
        // Layout leaves the operator before it in force.
        S.after_member = member;
        if (c == '\n')
            newline();
        else
            echo(c == ' ' || c == '\t' ? span_here(CC_BLANK) : 1);
        return -1;
    case '?':
    case '%':
        if (at(1) == '>') {
            echo(2);
            S.cond = SC_HTML;
            return -1;
        }
        break;
    case '<':
        if (opt_extended && at(1) == '<' && at(2) == '<' && heredoc_open())
            return -1;
        if (match_nocase(0, "</script>")) {
            echo(9);
            S.cond = SC_HTML;
            return -1;
        }
        break;
    case '/':
        if (at(1) == '*') {
            block_comment();
            S.after_member = member;
            return -1;
        }
        if (at(1) == '/') {
            line_comment();
            S.after_member = member;
            return -1;
        }
        break;
    case '#':
        if (opt_extended && at(1) == '[') {
            attribute();
            return -1;
        }
        line_comment();
        S.after_member = member;
        return -1;
    case '"':
        enter_string(SC_DQUOTE);
        return -1;
    case '\'':
        enter_string(SC_SQUOTE);
        return -1;
    case '(':
        if (size_t n = match_cast(); n > 0) {
            S.cur += n;
            return -1;
        }
        S.cur++;
        return c;
    case ';':
        S.cur++;
        return PUNCT ? ';' : -1;
    case '$': {
        size_t name = 0, len = 0;
        if (size_t whole = match_variable(&name, &len); whole > 0)
            return variable(name, len, whole, member == 2);
        echo(1);
        return PHP_DOLLAR;
    }
    case '{':
    case '}':
        return brace(c);
    case ')':
    case '[':
    case ']':
        S.cur++;
        return c;
    default:
        if (CLS[c] & CC_IDSTART)
            return identifier(span(1, CC_IDCHAR), member);
        break;
    }
    if (c == '-' || c == '.' || (CLS[c] & CC_DIGIT)) {
        if (size_t n = match_number(); n > 0) {
            trace_marked("<N:", S.cur, n);
            S.cur += n;
            return -1;
        }
    }
    size_t n = match_operator();
    S.after_member = n != 2 ? 0 : c == '-' && S.cur[1] == '>' ? 1 : c == ':' && S.cur[1] == ':' ? 2 : 0;
    echo(n);
    if constexpr (PUNCT) {
        if (n == 1 && (c == ',' || c == '='))
            return c;
    }
    return -1;
}

// The length of the identifier at p when it ends inside the buffer, else 0.
size_t name_length(const char *p)
{
    if (!(CLS[static_cast<uint8_t>(*p)] & CC_IDSTART))
        return 0;
    const char *q = p + 1;
    while (CLS[static_cast<uint8_t>(*q)] & CC_IDCHAR)
        q++;
    return q == S.lim ? 0 : static_cast<size_t>(q - p);
}

// The commonest rules in PHP code, taken when the whole match is in the
// buffer and no other rule could take a longer one: the token code, -1 when
// nothing is returned, or -2 when php_rule must decide.
template <bool PUNCT>
int fast_rule()
{
    const char *p = S.cur;
    int c = static_cast<uint8_t>(*p);
    uint8_t member = S.after_member;
    switch (c) {
    case ' ':
    case '\t': {
        const char *q = p + 1;
        while (*q == ' ' || *q == '\t')
            q++;
        echo(static_cast<size_t>(q - p));
        return -1;
    }
    case '\n':
        newline();
        return -1;
    case ';':
        if (PUNCT)
            return -2;
        S.after_member = 0;
        S.cur++;
        return -1;
    case ',':
        if (PUNCT)
            return -2;
        S.after_member = 0;
        echo(1);
        return -1;
    case '=':
        if (PUNCT || p[1] == '=' || p[1] == '>' || p + 1 == S.lim)
            return -2;
        S.after_member = 0;
        echo(1);
        return -1;
    case '-':
        if (p[1] != '>')
            return -2;
        S.after_member = 1;
        echo(2);
        return -1;
    case '.':
        if (p[1] == '.' || p[1] == '=' || (CLS[static_cast<uint8_t>(p[1])] & CC_DIGIT) || p + 1 == S.lim)
            return -2;
        S.after_member = 0;
        echo(1);
        return -1;
    case '\'':
    case '"': {
        // A string with nothing in it that needs a rule of its own.
        const char *q = p + 1;
        uint16_t mask = c == '"' ? CC_DQ : CC_SQ;
        while (CLS[static_cast<uint8_t>(*q)] & mask)
            q++;
        if (*q != c)
            return -2;
        S.after_member = 0;
        php_member = 0;
        strbuf_reset(php_string);
        strbuf_putn(php_string, p + 1, static_cast<size_t>(q - p - 1));
        S.cur += q + 1 - p;
        trace_marked(c == '"' ? "<S:" : "<L:", php_string->sbuf, strbuf_getlen(php_string));
        return PHP_STRING;
    }
    case '(':
        // Not a cast: neither a blank nor a letter follows.
        if ((CLS[static_cast<uint8_t>(p[1])] & (CC_BLANK | CC_ALPHA)) || p + 1 == S.lim)
            return -2;
        [[fallthrough]];
    case ')':
    case '[':
    case ']':
        S.after_member = 0;
        php_member = 0;
        S.cur++;
        return c;
    case '$': {
        size_t n = name_length(p + 1);
        if (n == 0)
            return -2;
        S.after_member = 0;
        return variable(1, n, n + 1, member == 2);
    }
    default: {
        size_t n = name_length(p);
        if (n == 0)
            return -2;
        S.after_member = 0;
        return identifier(n, member);
    }
    }
}

// Rules in PHP code up to a token, the end of the PHP code or the end of
// the input (-1 for either).
template <bool PUNCT>
int lex_php()
{
    for (;;) {
        int code = fast_rule<PUNCT>();
        if (code >= 0)
            return code;
        if (code == -2) {
            code = php_rule<PUNCT>();
            if (code >= 0 || S.cond != SC_PHP || php_comment_open)
                return code;
        }
        S.tok = S.cur;
        if (S.cur == S.lim && !fill())
            return -1;
    }
}

// -- SC_DQUOTE, SC_SQUOTE -----------------------------------------------

// Copies the run of string text at cur into the string.
[[gnu::always_inline]] inline void string_run(uint16_t mask)
{
    size_t n = *S.cur == '\0' ? 1 : span_here(mask);
    strbuf_putn(php_string, S.cur, n);
    S.cur += n;
}

int end_string(const char *marker)
{
    S.cur++;
    S.cond = SC_PHP;
    trace_marked(marker, php_string->sbuf, strbuf_getlen(php_string));
    return PHP_STRING;
}

int lex_string()
{
    bool dq = S.cond == SC_DQUOTE;
    switch (*S.cur) {
    case '\n':
        newline();
        return -1;
    case '\\': {
        // A backslash keeps the byte after it, unless that ends the line.
        int next = at(1);
        size_t n = next >= 0 && next != '\n' ? 2 : 1;
        strbuf_putn(php_string, S.cur, n);
        S.cur += n;
        return -1;
    }
    case '"':
        if (dq)
            return end_string("<S:");
        break;
    case '\'':
        if (!dq)
            return end_string("<L:");
        break;
    case '$':
        if (dq) {
            size_t name = 0, len = 0;
            if (size_t whole = match_variable(&name, &len); whole > 0)
                return variable(name, len, whole);
            strbuf_putc(php_string, '$');
            S.cur++;
            return -1;
        }
        break;
    default:
        break;
    }
    string_run(dq ? CC_DQ : CC_SQ);
    return -1;
}

// The body of a heredoc or nowdoc, read as string contents up to the line
// whose first text after blanks is the closing label, not followed by a
// byte of a name. A heredoc's variables come out as they do in a
// double-quoted string.
[[gnu::noinline]] int lex_heredoc()
{
    if (S.line_start) {
        S.line_start = false;
        size_t k = span(0, CC_BLANK);
        size_t i = 0;
        while (i < S.label_len && at(k + i) == static_cast<uint8_t>(S.label[i]))
            i++;
        if (i == S.label_len && (at(k + i) < 0 || !(cls(k + i) & CC_IDCHAR))) {
            S.cur += k + i;
            S.cond = SC_PHP;
            trace_marked("<H:", php_string->sbuf, strbuf_getlen(php_string));
            return PHP_STRING;
        }
    }
    switch (*S.cur) {
    case '\n':
        newline();
        S.line_start = true;
        return -1;
    case '\\':
        if (!S.nowdoc) {
            int next = at(1);
            size_t n = next >= 0 && next != '\n' ? 2 : 1;
            strbuf_putn(php_string, S.cur, n);
            S.cur += n;
            return -1;
        }
        break;
    case '$':
        if (!S.nowdoc) {
            size_t name = 0, len = 0;
            if (size_t whole = match_variable(&name, &len); whole > 0) {
                strbuf_putn(php_string, S.cur, whole);
                return variable(name, len, whole);
            }
            strbuf_putc(php_string, '$');
            S.cur++;
            return -1;
        }
        break;
    default:
        break;
    }
    string_run(S.nowdoc ? CC_NOWDOC : CC_HEREDOC);
    return -1;
}

// -x: lex_php for the handler's lists of constants, kept out of php_lex.
[[gnu::noinline]] int lex_php_punctuation() { return lex_php<true>(); }

}  // namespace

void php_debug(const char *fmt, ...)
{
    if (!opt_debug)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}

void php_restart()
{
    if (S.buf == nullptr) {
        S.buf = static_cast<char *>(std::malloc(PHP_BUFFER_SIZE));
        if (S.buf == nullptr)
            die_with_code(2, "%s", NO_BUFFER);
        S.cap = PHP_BUFFER_SIZE;
    }
    S.tok = S.cur = S.lim = S.buf;
    *S.lim = '\0';
    S.eof = false;
    S.cond = SC_HTML;
    S.after_member = 0;
    php_lineno = 1;
    php_member = 0;
    php_comment_open = 0;
    S.held = nullptr;
    S.punctuation = false;
    php_text = "";
    php_leng = 0;
}

void php_punctuation(int on) { S.punctuation = on != 0; }

int php_text_follower() { return S.held != nullptr ? static_cast<uint8_t>(S.hold) : -1; }

int php_lex()
{
    release_text();
    for (;;) {
        S.tok = S.cur;
        if (S.cur == S.lim && !fill())
            return PHP_EOF;
        int code;
        switch (S.cond) {
        case SC_HTML:
            lex_html();
            continue;
        case SC_PHP:
            code = S.punctuation ? lex_php_punctuation() : lex_php<false>();
            if (php_comment_open)
                return PHP_EOF;
            break;
        case SC_HEREDOC:
            code = lex_heredoc();
            break;
        default:
            code = lex_string();
            break;
        }
        if (code >= 0)
            return code;
    }
}
