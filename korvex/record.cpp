#include "korvex/record.h"

#include "korvex/store.h"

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

namespace {

struct record_keys {
    std::string_view name, number, path;
};

}  // namespace

static bool record_blank(char c) { return c == ' ' || c == '\t'; }

// Fields as the sorter splits them: each begins with the run of blanks
// before it.
static record_keys record_split_keys(std::string_view line)
{
    record_keys k;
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

// Line numbers: digits, compared by value.
static int record_compare_number(std::string_view a, std::string_view b)
{
    while (!a.empty() && a[0] == '0')
        a.remove_prefix(1);
    while (!b.empty() && b[0] == '0')
        b.remove_prefix(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

int record_compare(std::string_view a, std::string_view b)
{
    record_keys ka = record_split_keys(a), kb = record_split_keys(b);
    if (int c = ka.name.compare(kb.name))
        return c;
    if (int c = ka.path.compare(kb.path))
        return c;
    if (int c = record_compare_number(ka.number, kb.number))
        return c;
    return a.compare(b);
}

size_t record_upper_bound(const char *data, size_t size, std::string_view line)
{
    return first_line_where(data, size, [line](std::string_view record) { return record_compare(record, line) > 0; });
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
