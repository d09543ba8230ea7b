#include "korvex/store/order.h"

#include "korvex/store/record.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The offset of the first line of the sorted data for which past holds
// (past must be false for a prefix of the lines and true for the rest), or
// size: a binary search that finds each probe's line around its midpoint.
template <class Past>
size_t first_line_where(const char *data, size_t size, Past past)
{
    size_t lo = 0, hi = size;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        size_t start = mid;
        while (start > lo && data[start - 1] != '\n')
            --start;
        const char *nl = static_cast<const char *>(std::memchr(data + start, '\n', size - start));
        size_t end = nl ? static_cast<size_t>(nl - data) : size;
        if (!past(std::string_view(data + start, end - start)))
            lo = end + 1 < size ? end + 1 : size;
        else
            hi = start;
    }
    return lo;
}

}  // namespace

size_t record_lower_bound(const char *data, size_t size, std::string_view name)
{
    return first_line_where(data, size, [name](std::string_view record) { return !(record_name(record) < name); });
}

size_t record_lower_bound_line(const char *data, size_t size, std::string_view line)
{
    record_keyed key = record_keys(line);
    return first_line_where(
        data, size, [&key](std::string_view record) { return record_compare_keys(record_keys(record), key) >= 0; });
}

static bool record_blank(char c) { return c == ' ' || c == '\t'; }

namespace {

// A record as the sorter reads it: its bytes and then its newline, which
// belongs to the last field (so a line that ends inside a key has the
// newline in that key).
struct record_line {
    const char *p;
    size_t n;  // without the newline
    unsigned char at(size_t i) const { return i < n ? static_cast<unsigned char>(p[i]) : '\n'; }
    // Where walking FIELDS fields from I stops: over blanks, then over the
    // rest, each time.
    size_t walk(size_t i, int fields) const
    {
        for (; fields > 0 && i <= n; --fields) {
            while (i < n && record_blank(p[i]))
                ++i;
            while (i < n && !record_blank(p[i]))
                ++i;
            if (i == n)
                ++i;  // the newline, a byte of the last field
        }
        return i;
    }
};

// A number key read as if a NUL stood at its end.
struct record_number {
    const char *p;
    const char *end;
    unsigned char c() const { return p < end ? static_cast<unsigned char>(*p) : 0; }
    void skip(unsigned char byte)
    {
        while (c() == byte)
            ++p;
    }
    ptrdiff_t digits() const
    {
        const char *q = p;
        while (q < end && *q >= '0' && *q <= '9')
            ++q;
        return q - p;
    }
};

}  // namespace

static bool record_digit(int c) { return c >= '0' && c <= '9'; }

static int record_trailing_nonzero(record_number &x)
{
    x.skip('0');
    return record_digit(x.c());
}

static int record_fractions(record_number a, record_number b)
{
    if (a.c() == '.' && b.c() == '.') {
        for (;;) {
            ++a.p;
            ++b.p;
            if (a.c() != b.c())
                break;
            if (!record_digit(a.c()))
                return 0;
        }
        if (record_digit(a.c()) && record_digit(b.c()))
            return a.c() - b.c();
        if (record_digit(a.c()))
            return record_trailing_nonzero(a);
        if (record_digit(b.c()))
            return -record_trailing_nonzero(b);
        return 0;
    }
    if (a.c() == '.') {
        ++a.p;
        return record_trailing_nonzero(a);
    }
    if (b.c() == '.') {
        ++b.p;
        return -record_trailing_nonzero(b);
    }
    return 0;
}

static int record_magnitudes(record_number a, record_number b)
{
    a.skip('0');
    b.skip('0');
    while (a.c() == b.c() && record_digit(a.c())) {
        ++a.p;
        ++b.p;
    }
    unsigned char ca = a.c(), cb = b.c();
    if ((ca == '.' && !record_digit(cb)) || (cb == '.' && !record_digit(ca)))
        return record_fractions(a, b);
    ptrdiff_t la = a.digits(), lb = b.digits();
    if (la != lb)
        return la < lb ? -1 : 1;
    if (la == 0)
        return 0;
    return ca - cb;
}

static bool record_nonzero_after_sign(record_number &x)
{
    if (x.c() == '.') {
        ++x.p;
        x.skip('0');
    }
    return record_digit(x.c());
}

static bool record_nonzero_unsigned(record_number &x)
{
    x.skip('0');
    return record_nonzero_after_sign(x);
}

// The sorter's numeric order (blanks, an optional '-', digits, an optional
// fraction; anything else ends the number).
static int record_compare_number(record_number a, record_number b)
{
    while (a.p < a.end && record_blank(*a.p))
        ++a.p;
    while (b.p < b.end && record_blank(*b.p))
        ++b.p;
    if (a.c() == '-') {
        ++a.p;
        a.skip('0');
        if (b.c() == '-') {
            ++b.p;
            return -record_magnitudes(a, b);
        }
        if (record_nonzero_after_sign(a))
            return -1;
        return record_nonzero_unsigned(b) ? -1 : 0;
    }
    if (b.c() == '-') {
        ++b.p;
        b.skip('0');
        if (record_nonzero_after_sign(b))
            return 1;
        return record_nonzero_unsigned(a) ? 1 : 0;
    }
    return record_magnitudes(a, b);
}

// Text keys [sa, ea) and [sb, eb): bytes, then length.
static int record_compare_text(const record_line &a, size_t sa, size_t ea, const record_line &b, size_t sb, size_t eb)
{
    size_t la = ea > sa ? ea - sa : 0, lb = eb > sb ? eb - sb : 0;
    size_t common = std::min(la, lb);
    if (ea <= a.n && eb <= b.n) {
        if (int c = std::memcmp(a.p + sa, b.p + sb, common))
            return c;
    } else {
        for (size_t i = 0; i < common; ++i)
            if (a.at(sa + i) != b.at(sb + i))
                return a.at(sa + i) - b.at(sb + i);
    }
    return la < lb ? -1 : la > lb;
}

record_keyed record_keys(std::string_view line)
{
    record_line l{line.data(), line.size()};
    record_keyed k;
    k.line = line;
    // Names and paths are padded with blanks: passed over eight at a time.
    auto walk = [&](size_t i) {
        if (i <= l.n) {
            constexpr uint64_t BLANKS = 0x2020202020202020ULL;
            uint64_t w;
            while (i + 8 <= l.n && (std::memcpy(&w, l.p + i, 8), w == BLANKS))
                i += 8;
        }
        return l.walk(i, 1);
    };
    k.first = walk(0);
    k.second = walk(k.first);
    k.third = walk(k.second);
    return k;
}

int record_compare_keys(const record_keyed &ka, const record_keyed &kb)
{
    record_line a{ka.line.data(), ka.line.size()}, b{kb.line.data(), kb.line.size()};
    // -k1,1: from the line's start to the end of the first field.
    if (int c = record_compare_text(a, 0, ka.first, b, 0, kb.first))
        return c;
    // -k3,3: the third field with the blanks before it.
    if (int c = record_compare_text(a, ka.second, ka.third, b, kb.second, kb.third))
        return c;
    // -k2,2n: the second field as a number (the newline ends a number as
    // the NUL after a key does).
    record_number na{a.p + std::min(ka.first, a.n), a.p + std::min(ka.second, a.n)};
    record_number nb{b.p + std::min(kb.first, b.n), b.p + std::min(kb.second, b.n)};
    if (int c = record_compare_number(na, nb))
        return c;
    // The whole lines, their newlines included.
    size_t common = std::min(a.n, b.n);
    if (int c = std::memcmp(a.p, b.p, common))
        return c;
    if (a.n == b.n)
        return 0;
    return a.n < b.n ? '\n' - b.at(common) : a.at(common) - '\n';
}

int record_compare(std::string_view a, std::string_view b)
{
    return record_compare_keys(record_keys(a), record_keys(b));
}

std::string_view record_keyed_path(const record_keyed &k)
{
    size_t from = std::min(k.second, k.line.size()), to = std::min(k.third, k.line.size());
    while (from < to && record_blank(k.line[from]))
        ++from;
    return k.line.substr(from, to - from);
}

std::string_view record_sort_path(std::string_view line) { return record_keyed_path(record_keys(line)); }

size_t record_first_past(const char *data, size_t size, const std::function<bool(std::string_view)> &past)
{
    return first_line_where(data, size, past);
}
