// Small readers of text the index keeps: its lines, and sizes written in
// digits.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

// The line of DATA at AT (without its newline); AT moves past it (to one
// past DATA's end when its last line has no newline).
inline std::string_view text_next_line(std::string_view data, size_t &at)
{
    size_t nl = data.find('\n', at);
    size_t end = nl == std::string_view::npos ? data.size() : nl;
    std::string_view line = data.substr(at, end - at);
    at = end + 1;
    return line;
}

// TEXT as a size from LEAST to MOST, digits only; false (N untouched) when
// it is none.
inline bool text_size(std::string_view text, size_t least, size_t most, size_t *n)
{
    size_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || v > most)
            return false;
        v = v * 10 + static_cast<size_t>(c - '0');
    }
    if (text.empty() || v < least || v > most)
        return false;
    *n = v;
    return true;
}

// In DATA, entries each ended by the byte END (the last one perhaps not):
// the offset of the first entry for which PAST holds, PAST being false for
// a prefix of the entries and true for the rest (DATA's size when none).
// A binary search that finds each probe's entry around its midpoint.
template <class Past>
size_t text_first_where(std::string_view data, char end, Past past)
{
    size_t lo = 0, hi = data.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        size_t start = mid;
        while (start > lo && data[start - 1] != end)
            --start;
        const void *found = std::memchr(data.data() + start, end, data.size() - start);
        size_t stop = found ? static_cast<size_t>(static_cast<const char *>(found) - data.data()) : data.size();
        if (!past(data.substr(start, stop - start)))
            lo = stop + 1 < data.size() ? stop + 1 : data.size();
        else
            hi = start;
    }
    return lo;
}
