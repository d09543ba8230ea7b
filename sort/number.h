// The numeric order of sort -n, shared by the sorter and by korvex (whose
// index files are in the sorter's order): an optional '-', digits, an
// optional fraction; anything else ends the number, and no digits is zero.
// Header only, so that korvex needs none of the sorter's code.
#pragma once

#include <cstddef>

namespace number_detail {

constexpr bool number_digit(int c) { return c >= '0' && c <= '9'; }

// A key read as a NUL-terminated string: bytes from p up to end, then NUL.
struct num_cursor {
    const char *p;
    const char *end;
    unsigned char c() const { return p < end ? static_cast<unsigned char>(*p) : 0; }
    void skip(unsigned char byte)
    {
        while (c() == byte)
            p++;
    }
    std::ptrdiff_t digits() const
    {
        const char *q = p;
        while (q < end && number_digit(static_cast<unsigned char>(*q)))
            q++;
        return q - p;
    }
};

inline int trailing_nonzero(num_cursor *x)
{
    x->skip('0');
    return number_digit(x->c());
}

inline int compare_fractions(num_cursor a, num_cursor b)
{
    if (a.c() == '.' && b.c() == '.') {
        for (;;) {
            a.p++;
            b.p++;
            if (a.c() != b.c())
                break;
            if (!number_digit(a.c()))
                return 0;
        }
        if (number_digit(a.c()) && number_digit(b.c()))
            return a.c() - b.c();
        if (number_digit(a.c()))
            return trailing_nonzero(&a);
        if (number_digit(b.c()))
            return -trailing_nonzero(&b);
        return 0;
    }
    if (a.c() == '.') {
        a.p++;
        return trailing_nonzero(&a);
    }
    if (b.c() == '.') {
        b.p++;
        return -trailing_nonzero(&b);
    }
    return 0;
}

// Past a sign's zeros: true when a non-zero digit follows, before or after
// a decimal point.
inline bool nonzero_after_sign(num_cursor *x)
{
    if (x->c() == '.') {
        x->p++;
        x->skip('0');
    }
    return number_digit(x->c());
}

inline bool nonzero_unsigned(num_cursor *x)
{
    x->skip('0');
    if (x->c() == '.') {
        x->p++;
        x->skip('0');
    }
    return number_digit(x->c());
}

// Two unsigned numbers, each from its first digit or point (leading zeros
// still to skip): below, at or above zero as a is less than, equal to or
// greater than b.
inline int compare_magnitudes(num_cursor a, num_cursor b)
{
    a.skip('0');
    b.skip('0');
    while (a.c() == b.c() && number_digit(a.c())) {
        a.p++;
        b.p++;
    }
    unsigned char ca = a.c(), cb = b.c();
    if ((ca == '.' && !number_digit(cb)) || (cb == '.' && !number_digit(ca)))
        return compare_fractions(a, b);
    std::ptrdiff_t la = a.digits(), lb = b.digits();
    if (la != lb)
        return (la > lb) - (la < lb);
    if (la == 0)
        return 0;
    return ca - cb;
}

}  // namespace number_detail

// Two numbers, from their first byte past any leading blanks to their
// ends: below, at or above zero as a is less than, equal to or greater
// than b.
inline int number_compare(const char *a_text, const char *a_end, const char *b_text, const char *b_end)
{
    using namespace number_detail;
    num_cursor a{a_text, a_end};
    num_cursor b{b_text, b_end};

    // The common case, two whole numbers without sign or leading zero: the
    // one with more digits is greater, else the first digit that differs
    // decides.
    if (a.c() >= '1' && a.c() <= '9' && b.c() >= '1' && b.c() <= '9') {
        std::ptrdiff_t la = a.digits(), lb = b.digits();
        num_cursor ta{a.p + la, a.end}, tb{b.p + lb, b.end};
        if (ta.c() != '.' && tb.c() != '.') {
            if (la != lb)
                return la < lb ? -1 : 1;
            for (; a.p < ta.p; a.p++, b.p++)
                if (*a.p != *b.p)
                    return *a.p < *b.p ? -1 : 1;
            return 0;
        }
    }

    if (a.c() == '-') {
        a.p++;
        a.skip('0');
        if (b.c() == '-') {
            b.p++;
            return -compare_magnitudes(a, b);
        }
        if (nonzero_after_sign(&a))
            return -1;
        return nonzero_unsigned(&b) ? -1 : 0;
    }
    if (b.c() == '-') {
        b.p++;
        b.skip('0');
        if (nonzero_after_sign(&b))
            return 1;
        return nonzero_unsigned(&a) ? 1 : 0;
    }
    return compare_magnitudes(a, b);
}
