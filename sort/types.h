// The key and line types that the option scan, the line splitter and the
// comparison share, and the generation of line bytes that the comparison's
// caches of key bounds depend on.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

enum blank_mode { BLANKS_AT_START = 0, BLANKS_AT_END = 1, BLANKS_AT_BOTH = 2 };

struct key_spec {
    int32_t start_field;
    int32_t start_char;
    bool start_skip_blanks;
    int32_t end_field;
    int32_t end_char;
    bool end_skip_blanks;
    const uint8_t *ignore_table;  // nondict_chars, nonprint_chars or null
    const uint8_t *fold_table;    // upper_fold or null
    bool numeric;
    bool general_numeric;
    bool month;
    bool reverse;
    key_spec *next;
};

// Keys after the first whose bounds a line caches (see line_rec), and the
// longest line that caches them.
inline constexpr int LATER_KEYS_CACHED = 2;
inline constexpr std::ptrdiff_t LATER_KEY_MAX_LINE = UINT16_MAX - 1;

struct line_rec {
    char *text;
    std::ptrdiff_t length;  // counts the end-of-line byte
    char *key_start;        // first key's bounds, cached when there are keys
    char *key_end;
    // The first eight bytes of the line (or, with keys, of a first key that
    // compares as plain bytes), zero-padded, as a big-endian number: lines
    // whose prefixes differ are ordered by them. Set by split_lines; 0 in
    // every line when it says nothing.
    uint64_t prefix;
    // Bounds of the keys after the first (the second key first), each as
    // offsets from text plus one, so that 0 (as in a line made with no
    // value here, or just split) says that they are not known yet. Filled
    // by the first comparison that needs them, in lines of up to
    // LATER_KEY_MAX_LINE bytes: lines whose first keys differ never look
    // for the others. Offsets stay true in a copy of the line.
    mutable uint16_t later_keys[LATER_KEYS_CACHED][2] = {};
};

// The prefix of the n bytes at p (see line_rec).
inline uint64_t order_prefix(const char *p, std::ptrdiff_t n)
{
    uint64_t w = 0;
    std::memcpy(&w, p, n >= 8 ? 8 : static_cast<std::size_t>(n > 0 ? n : 0));
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
        w = __builtin_bswap64(w);
    return w;
}

// line_compare remembers key bounds per line address, for one generation
// of the bytes under those addresses. Shared by both threads of a sort.
inline std::atomic<uint64_t> line_generation{1};

// To be called whenever bytes may change under the address of a line that
// was compared before (a buffer refilled, a line copy overwritten, the keys
// or options changed).
inline void lines_changed() { line_generation.fetch_add(1, std::memory_order_relaxed); }
