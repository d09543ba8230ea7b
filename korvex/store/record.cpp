#include "korvex/store/record.h"

#include <cstring>
#include <iterator>

constexpr size_t RECORD_PAD = 16;

std::string_view record_name(std::string_view line)
{
    // A loop, not find_first_of: that searches the set of two for each byte.
    size_t end = 0;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t')
        ++end;
    return line.substr(0, end);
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

// The fields of LINE, whose rest is REST, with the path ending K bytes into it.
static void record_fill(record_fields &fields, std::string_view line, std::string_view rest, size_t k)
{
    fields.name = record_name(line);
    fields.line = 0;
    for (const char *p = fields.name.data() + fields.name.size(); p < rest.data() - 1; ++p)
        if (*p != ' ')
            fields.line = fields.line * 10 + (*p - '0');
    fields.path = rest.substr(0, k);
    fields.text = rest.substr(k < RECORD_PAD ? RECORD_PAD + 1 : k + 1);
}

bool record_parse(std::string_view line, record_fields &fields, const record_path_known &known,
                  const record_path_known &extended, const record_path_pick &pick)
{
    std::string_view rest = record_rest(line);
    if (rest.data() == nullptr)
        return false;
    // The places the path can end: inside the padding, then at each blank
    // past it; the first of all, and those KNOWN accepts.
    // Past the first known place, only a path that another known path
    // extends (EXTENDED) can have more.
    size_t first = std::string_view::npos;
    size_t fits[8];
    size_t known_fits = 0;
    bool more = true;
    auto try_split = [&](size_t k) {
        if (!record_path_ends(rest, k))
            return;
        if (first == std::string_view::npos)
            first = k;
        if (!known(rest.substr(0, k)))
            return;
        fits[known_fits++] = k;
        more = known_fits < std::size(fits) && pick && extended && extended(rest.substr(0, k));
    };
    for (size_t k = 1; k < RECORD_PAD && k < rest.size() && more; ++k)
        try_split(k);
    for (size_t k = RECORD_PAD; k < rest.size() && more; ++k) {
        const void *blank = std::memchr(rest.data() + k, ' ', rest.size() - k);
        if (!blank)
            break;
        k = static_cast<size_t>(static_cast<const char *>(blank) - rest.data());
        try_split(k);
    }
    if (first == std::string_view::npos)
        return false;
    record_fill(fields, line, rest, known_fits ? fits[0] : first);
    for (size_t n = 0; known_fits > 1 && pick && n < known_fits; ++n) {
        record_fields candidate;
        record_fill(candidate, line, rest, fits[n]);
        if (pick(candidate)) {
            fields = candidate;
            break;
        }
    }
    return true;
}

void record_head(std::string &out, std::string_view name, long line, std::string_view path)
{
    out.append(name);
    if (name.size() < RECORD_PAD)
        out.append(RECORD_PAD - name.size(), ' ');
    // " %4ld ", without the cost of a printf per record.
    char number[32];
    char *end = number + sizeof number;
    char *p = end;
    *--p = ' ';
    unsigned long magnitude = line < 0 ? 0UL - static_cast<unsigned long>(line) : static_cast<unsigned long>(line);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (line < 0)
        *--p = '-';
    while (end - p < 5)
        *--p = ' ';
    *--p = ' ';
    out.append(p, static_cast<size_t>(end - p));
    out.append(path);
    if (path.size() < RECORD_PAD)
        out.append(RECORD_PAD - path.size(), ' ');
    out += ' ';
}

long record_number(std::string_view line)
{
    // record_rest's reading, the digits summed on the way.
    size_t at = record_name(line).size();
    if (at == 0 || at == line.size())
        return -1;
    while (at < line.size() && line[at] == ' ')
        ++at;
    size_t digits = at;
    long n = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9' && at - digits < 18)
        n = n * 10 + (line[at++] - '0');
    if (at == digits || at >= line.size() || line[at] != ' ')
        return -1;
    return n;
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
