// Byte searches shared by the readers of whole files in memory.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The first byte c in [p, end), or nullptr. Sixteen bytes at a time, in
// line: lines are short, and a call to memchr costs more than its search.
inline const char *bytes_find(const char *p, const char *end, char c)
{
#if defined(__SSE2__)
    const __m128i cv = _mm_set1_epi8(c);
    for (; end - p >= 16; p += 16) {
        auto m = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), cv)));
        if (m != 0)
            return p + std::countr_zero(m);
    }
    for (; p < end; p++)
        if (*p == c)
            return p;
    return nullptr;
#else
    return static_cast<const char *>(std::memchr(p, c, static_cast<size_t>(end - p)));
#endif
}

// The same, for a range followed by at least 15 readable bytes (a buffer's
// padding), which the search may read: no byte-by-byte tail.
inline const char *bytes_find_padded(const char *p, const char *end, char c)
{
#if defined(__SSE2__)
    const __m128i cv = _mm_set1_epi8(c);
    for (; p < end; p += 16) {
        auto m = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), cv)));
        if (m != 0) {
            const char *q = p + std::countr_zero(m);
            return q < end ? q : nullptr;
        }
    }
    return nullptr;
#else
    return bytes_find(p, end, c);
#endif
}

inline char *bytes_find(char *p, const char *end, char c)
{
    return const_cast<char *>(bytes_find(static_cast<const char *>(p), end, c));
}
