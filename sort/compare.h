// Key comparison: line_compare, and the inline orders that the sort and
// the merge run in their inner loops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sort/options.h"
#include "sort/types.h"

int line_compare(const line_rec *a, const line_rec *b);
// The whole-line order (bytes, then length), reversed with -r: -1, 0 or 1.
// Inline, as it is the inner loop of a sort without keys.
inline int compare_whole_lines(const line_rec *a, const line_rec *b)
{
    std::ptrdiff_t n = a->length < b->length ? a->length : b->length;
    int diff = std::memcmp(a->text, b->text, static_cast<std::size_t>(n));
    if (diff == 0)
        diff = (a->length > b->length) - (a->length < b->length);
    else
        diff = diff < 0 ? -1 : 1;
    return opt_reverse ? -diff : diff;
}
// Number comparisons over [a, a_end) and [b, b_end): a key reads as if a NUL
// stood at its end, so no byte past it is looked at.
int compare_numbers(const char *a, const char *a_end, const char *b, const char *b_end);
int compare_general_numbers(const char *a, const char *a_end, const char *b, const char *b_end);
int month_number(const char *start, std::ptrdiff_t length);
// Whether line_compare is a total preorder for the current keys (so that a
// sorted sequence can be searched by bisection with the same outcome as a
// scan). Bytes to ignore, and folding with trimmed ends on a key after the
// first (whose scans run past the trimmed end), can make it intransitive.
bool line_order_is_total();

// The orders of the sort and the merge, which look at the lines' prefixes
// first (see line_rec): most pairs of lines differ there, and then that is
// the answer. Inline, as they are the inner loops of both.
inline int prefix_order(const line_rec *a, const line_rec *b, bool reverse)
{
    int diff = a->prefix < b->prefix ? -1 : 1;
    return reverse ? -diff : diff;
}

struct whole_line_cmp {
    int operator()(const line_rec *a, const line_rec *b) const
    {
        if (a->prefix != b->prefix)
            return prefix_order(a, b, opt_reverse);
        return compare_whole_lines(a, b);
    }
};
struct keyed_cmp {
    int operator()(const line_rec *a, const line_rec *b) const
    {
        // Prefixes differ only when the first key is plain, and then they
        // decide the first key, which decides the order.
        if (a->prefix != b->prefix)
            return prefix_order(a, b, key_list->reverse);
        // Lines with the same bytes have the same keys: no field is walked
        // for a repeated record.
        if (a->length == b->length && std::memcmp(a->text, b->text, static_cast<std::size_t>(a->length)) == 0)
            return 0;
        return line_compare(a, b);
    }
};
