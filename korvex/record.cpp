#include "korvex/record.h"

#include "korvex/store.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

constexpr size_t RECORD_PAD = 16;

std::string_view record_name(std::string_view line)
{
    size_t end = line.find_first_of(" \t");
    return line.substr(0, end == std::string_view::npos ? line.size() : end);
}

// Whether the path can end K bytes into REST: padding to 16 bytes, then the
// one blank before the image.
static bool record_path_ends(std::string_view rest, size_t k)
{
    if (k < RECORD_PAD) {
        if (rest.size() < RECORD_PAD + 1)
            return false;
        for (size_t i = k; i <= RECORD_PAD; ++i)
            if (rest[i] != ' ')
                return false;
        return true;
    }
    return k < rest.size() && rest[k] == ' ';
}

std::string_view record_rest(std::string_view line)
{
    size_t at = record_name(line).size();
    if (at == 0 || at == line.size())
        return {};
    while (at < line.size() && line[at] == ' ')
        ++at;
    size_t digits = at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9' && at - digits < 18)
        ++at;
    if (at == digits || at >= line.size() || line[at] != ' ')
        return {};
    return line.substr(at + 1);
}

bool record_parse(std::string_view line, record_fields &fields)
{
    std::string_view rest = record_rest(line);
    if (rest.data() == nullptr)
        return false;
    fields.name = record_name(line);
    fields.line = 0;
    for (const char *p = fields.name.data() + fields.name.size(); p < rest.data() - 1; ++p)
        if (*p != ' ')
            fields.line = fields.line * 10 + (*p - '0');

    // Splits inside the padding, then at each blank past it.
    size_t first = std::string_view::npos;
    auto try_split = [&](size_t k) {
        if (!record_path_ends(rest, k))
            return false;
        if (first == std::string_view::npos)
            first = k;
        if (!store_is_indexed(rest.substr(0, k)))
            return false;
        first = k;
        return true;
    };
    bool found = false;
    for (size_t k = 1; k < RECORD_PAD && k < rest.size() && !found; ++k)
        found = try_split(k);
    for (size_t k = RECORD_PAD; k < rest.size() && !found; ++k) {
        const void *blank = std::memchr(rest.data() + k, ' ', rest.size() - k);
        if (!blank)
            break;
        k = static_cast<size_t>(static_cast<const char *>(blank) - rest.data());
        found = try_split(k);
    }
    if (first == std::string_view::npos)
        return false;
    fields.path = rest.substr(0, first);
    size_t text = first < RECORD_PAD ? RECORD_PAD + 1 : first + 1;
    fields.text = rest.substr(text);
    return true;
}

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
    return first_line_where(data, size,
                            [&key](std::string_view record) { return record_compare_keys(record_keys(record), key) >= 0; });
}

namespace {

struct record_split {
    std::string_view name, number, path;
};

}  // namespace

static bool record_blank(char c) { return c == ' ' || c == '\t'; }

// Fields as the sorter splits them: each begins with the run of blanks
// before it.
static record_split record_split_keys(std::string_view line)
{
    record_split k;
    size_t i = 0, n = line.size();
    while (i < n && !record_blank(line[i]))
        ++i;
    k.name = line.substr(0, i);
    while (i < n && record_blank(line[i]))
        ++i;
    size_t digits = i;
    while (i < n && !record_blank(line[i]))
        ++i;
    k.number = line.substr(digits, i - digits);
    size_t path = i;
    while (i < n && record_blank(line[i]))
        ++i;
    while (i < n && !record_blank(line[i]))
        ++i;
    k.path = line.substr(path, i - path);
    return k;
}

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

std::string_view record_sort_path(std::string_view line)
{
    std::string_view path = record_split_keys(line).path;
    while (!path.empty() && record_blank(path[0]))
        path.remove_prefix(1);
    return path;
}

size_t record_first_past(const char *data, size_t size, const std::function<bool(std::string_view)> &past)
{
    return first_line_where(data, size, past);
}

uint64_t record_hash(std::string_view line)
{
    uint64_t h = 0x243f6a8885a308d3ULL ^ line.size();
    size_t i = 0;
    for (; i + 8 <= line.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, line.data() + i, 8);
        h = (h ^ w) * 0x9e3779b97f4a7c15ULL;
        h ^= h >> 29;
    }
    uint64_t tail = 0;
    for (size_t k = 0; i < line.size(); ++i, k += 8)
        tail |= static_cast<uint64_t>(static_cast<unsigned char>(line[i])) << k;
    h = (h ^ tail) * 0x9e3779b97f4a7c15ULL;
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93ULL;
    h ^= h >> 32;
    return h;
}
