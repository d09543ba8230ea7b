// A table of reserved words with their codes, looked up through a perfect
// hash that is built at compile time. Each language declares its words as a
// constexpr array of {word, code} in the order of its definition and makes
// one constexpr word_table of it:
//
//     constexpr word_code java_words[] = {{"abstract", KW_ABSTRACT}, ...};
//     constexpr word_table<std::size(java_words)> java_table(java_words);
//     int java_reserved_word(const char *w, int n) { return java_table.find(w, n); }
//
// A lookup allocates nothing: a test of the first and last byte against the
// table's words of that length, one hash of two loads, and a comparison of
// those loads with the word's (and of the bytes between them for a word
// longer than 16 bytes).
// A repeated word makes the build fail.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

struct word_code {
    std::string_view word;
    int code;
};

// The words of several lists in one array, in order (for tables that share
// a list, such as the preprocessor directives).
template <size_t... N>
consteval auto join_words(const word_code (&...parts)[N])
{
    std::array<word_code, (N + ...)> all{};
    size_t i = 0;
    ((std::copy(std::begin(parts), std::end(parts), all.begin() + static_cast<std::ptrdiff_t>(i)), i += N), ...);
    return all;
}

template <size_t N>
class word_table {
public:
    // Words must be 1 to 31 bytes long and all different; the table is
    // built at compile time and a failure stops the build.
    consteval explicit word_table(const word_code (&words)[N]) : word_table(std::to_array(words)) {}
    consteval explicit word_table(const std::array<word_code, N> &words)
    {
        for (size_t i = 0; i < N; i++) {
            size_t n = words[i].word.size();
            if (n > 0)
                ends(words[i].word.data(), n, entries_[i].a, entries_[i].b);
            if (n > 16) {
                entries_[i].c = load(words[i].word.data() + 8, 8);
                entries_[i].d = load(words[i].word.data() + n - 16, 8);
            }
            entries_[i].len = static_cast<uint32_t>(n);
            entries_[i].code = words[i].code;
            if (n == 0 || n > MAX_LEN)
                throw "word_table: a word is empty or longer than 31 bytes";
            min_len_ = n < min_len_ ? n : min_len_;
            max_len_ = n > max_len_ ? n : max_len_;
            first_[static_cast<uint8_t>(words[i].word.front())] |= uint32_t{1} << n;
            last_[static_cast<uint8_t>(words[i].word.back())] |= uint32_t{1} << n;
        }
        place_buckets();
    }

    // The code of word (len bytes, any byte values), or 0.
    constexpr int find(const char *word, int len) const
    {
        // One test rejects most words: no word of the table has this length
        // (the bit of a length the table lacks is clear for every byte), or
        // none of that length begins and ends with these bytes.
        if (static_cast<unsigned>(len) - 1 >= MAX_LEN)
            return 0;
        size_t n = static_cast<size_t>(len);
        if (((first_[static_cast<uint8_t>(word[0])] & last_[static_cast<uint8_t>(word[n - 1])]) >> n & 1) == 0)
            return 0;
        uint64_t a, b;
        ends(word, n, a, b);
        uint64_t h = hash(a, b, n);
        uint16_t slot = slots_[slot_of(h, displacement_[bucket_of(h)])];
        if (slot == 0)
            return 0;
        // The two loads cover a word of up to 16 bytes whole; only a longer
        // one has bytes between them, which two more loads cover. No call:
        // the words rejected early need no registers saved.
        const entry &e = entries_[slot - 1];
        if (e.a != a || e.b != b || e.len != n)
            return 0;
        if (n > 16 && (load(word + 8, 8) != e.c || load(word + n - 16, 8) != e.d))
            return 0;
        return e.code;
    }

    constexpr size_t size() const { return N; }
    constexpr size_t min_length() const { return min_len_; }
    constexpr size_t max_length() const { return max_len_; }

private:
    static constexpr size_t MAX_LEN = 31;
    static constexpr size_t pow2_at_least(size_t n)
    {
        size_t s = 1;
        while (s < n)
            s <<= 1;
        return s;
    }
    // Hash and displace: a word's hash picks a bucket, and the bucket's
    // displacement picks the word's slot among twice as many slots as words.
    static constexpr size_t SLOTS = pow2_at_least(2 * N);
    static constexpr size_t BUCKETS = pow2_at_least(N / 2 + 1);
    static_assert(N < 65535);

    // k bytes from s, the first lowest: one load where the machine keeps
    // its bytes so, as the table is built the same way.
    static constexpr uint64_t load(const char *s, size_t k)
    {
        if (!std::is_constant_evaluated() && std::endian::native == std::endian::little && (k == 8 || k == 4)) {
            if (k == 8) {
                uint64_t v;
                std::memcpy(&v, s, 8);
                return v;
            }
            uint32_t v;
            std::memcpy(&v, s, 4);
            return v;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < k; i++)
            v |= uint64_t{static_cast<uint8_t>(s[i])} << (8 * i);
        return v;
    }

    // The first and last eight bytes (four for shorter words; the first,
    // middle and last byte of the shortest, which with the length tell all
    // of them): two loads, whatever the length.
    static constexpr void ends(const char *s, size_t n, uint64_t &a, uint64_t &b)
    {
        if (n >= 8) {
            a = load(s, 8);
            b = load(s + n - 8, 8);
        } else if (n >= 4) {
            a = load(s, 4);
            b = load(s + n - 4, 4);
        } else {
            a = uint64_t{static_cast<uint8_t>(s[0])} | uint64_t{static_cast<uint8_t>(s[n / 2])} << 8 |
                uint64_t{static_cast<uint8_t>(s[n - 1])} << 16;
            b = 0;
        }
    }
    // The hash of the two loads and the length. Words alike in all of these
    // would share a hash, and the build fails.
    static constexpr uint64_t hash(uint64_t a, uint64_t b, size_t n)
    {
        uint64_t h = (a * 0x9e3779b97f4a7c15u) ^ (b * 0xc2b2ae3d27d4eb4fu) ^ (n * 0x165667b19e3779f9u);
        h ^= h >> 29;
        h *= 0xbf58476d1ce4e5b9u;
        h ^= h >> 32;
        return h;
    }
    static constexpr size_t bucket_of(uint64_t h) { return static_cast<size_t>(h >> 48) & (BUCKETS - 1); }
    // The step is odd, so the displacements of a bucket reach every slot.
    static constexpr size_t slot_of(uint64_t h, uint32_t d)
    {
        uint32_t start = static_cast<uint32_t>(h);
        uint32_t step = static_cast<uint32_t>(h >> 24) | 1u;
        return (start + d * step) & static_cast<uint32_t>(SLOTS - 1);
    }

    // Buckets are placed largest first; each takes the first displacement
    // that puts all its words into free slots. Each word is hashed once:
    // a compiler's budget for constant evaluation (clang's in particular)
    // does not cover hashing every word again for every bucket.
    constexpr void place_buckets()
    {
        std::array<uint64_t, N> hashes{};
        for (size_t i = 0; i < N; i++)
            hashes[i] = hash(entries_[i].a, entries_[i].b, entries_[i].len);
        std::array<uint16_t, BUCKETS> count{};
        for (size_t i = 0; i < N; i++)
            count[bucket_of(hashes[i])]++;
        std::array<size_t, N> members{};
        for (size_t size = N; size > 0; size--) {
            for (size_t b = 0; b < BUCKETS; b++) {
                if (count[b] != size)
                    continue;
                size_t m = 0;
                for (size_t i = 0; i < N; i++)
                    if (bucket_of(hashes[i]) == b)
                        members[m++] = i;
                uint32_t d = 0;
                while (!try_place(hashes, members, m, d))
                    if (++d > 4 * SLOTS)
                        throw "word_table: no displacement found";
                displacement_[b] = d;
            }
        }
    }

    constexpr bool try_place(const std::array<uint64_t, N> &hashes, const std::array<size_t, N> &members, size_t m,
                             uint32_t d)
    {
        for (size_t k = 0; k < m; k++) {
            size_t s = slot_of(hashes[members[k]], d);
            if (slots_[s] != 0) {
                for (size_t j = 0; j < k; j++)
                    slots_[slot_of(hashes[members[j]], d)] = 0;
                return false;
            }
            slots_[s] = static_cast<uint16_t>(members[k] + 1);
        }
        return true;
    }

    // What find compares: the two loads of a word (and the two between
    // them of a word longer than 16 bytes), its length and code.
    struct entry {
        uint64_t a = 0;
        uint64_t b = 0;
        uint64_t c = 0;
        uint64_t d = 0;
        uint32_t len = 0;
        int code = 0;
    };

    std::array<entry, N> entries_{};
    std::array<uint16_t, SLOTS> slots_{};  // a word's index + 1, or 0
    std::array<uint32_t, BUCKETS> displacement_{};
    std::array<uint32_t, 256> first_{};  // lengths (as bits) of the words that begin with a byte
    std::array<uint32_t, 256> last_{};   // ... and of those that end with it
    size_t min_len_ = MAX_LEN;
    size_t max_len_ = 0;
};
