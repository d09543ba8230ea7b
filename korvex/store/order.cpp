#include "korvex/store/order.h"

#include "korvex/store/record.h"
#include "korvex/sys/text.h"
#include "sort/number.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

size_t record_lower_bound(const char *data, size_t size, std::string_view name)
{
    return text_first_where(std::string_view(data, size), '\n',
                            [name](std::string_view record) { return !(record_name(record) < name); });
}

size_t record_lower_bound_line(const char *data, size_t size, std::string_view line)
{
    record_keyed key = record_keys(line);
    return text_first_where(std::string_view(data, size), '\n', [&key](std::string_view record) {
        return record_compare_keys(record_keys(record), key) >= 0;
    });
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

}  // namespace

// The sorter's numeric order of two keys, each with the blanks before it.
static int record_compare_number(const char *a, const char *a_end, const char *b, const char *b_end)
{
    while (a < a_end && record_blank(*a))
        ++a;
    while (b < b_end && record_blank(*b))
        ++b;
    return number_compare(a, a_end, b, b_end);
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
    if (int c = record_compare_number(a.p + std::min(ka.first, a.n), a.p + std::min(ka.second, a.n),
                                      b.p + std::min(kb.first, b.n), b.p + std::min(kb.second, b.n)))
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
    return text_first_where(std::string_view(data, size), '\n', past);
}
