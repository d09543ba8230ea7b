// The names table: the set of names an index defines, as korvex hands it
// to the parsers of references (kdefs-parser --index-names), so that a name
// is looked up by one hash probe in shared memory rather than a walk of the
// KDEFS B-tree through its page cache. It holds the same names as KDEFS.
//
// Layout, in the byte order of the machine that wrote it:
//   header   "KVXNAMES", u32 version, u32 slot bits, u64 bytes of names,
//            u64 number of names
//   names    each name followed by a NUL; the first byte is a NUL, so that
//            no name sits at offset 0
//   padding  NULs up to a multiple of 8
//   slots    2^bits u64, open addressing from hash & (2^bits - 1): 0 is an
//            empty slot, else the high half of the name's hash above the
//            offset of the name in the names
// A reader trusts none of it: every offset is checked against the sizes, a
// probe ends after every slot, so a damaged table gives wrong answers at
// worst, never a read out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr char NAMES_TABLE_MAGIC[8] = {'K', 'V', 'X', 'N', 'A', 'M', 'E', 'S'};
constexpr uint32_t NAMES_TABLE_VERSION = 1;
constexpr size_t NAMES_TABLE_HEADER = 32;
constexpr uint32_t NAMES_TABLE_MAX_BITS = 34;

inline uint64_t names_table_load(const void *p, size_t k)
{
    uint64_t v = 0;
    std::memcpy(&v, p, k);  // the machine's order: writer and reader share it
    return v;
}

inline uint64_t names_table_mix(uint64_t h, uint64_t v)
{
    h = (h ^ v) * 0xbf58476d1ce4e5b9ULL;
    return h ^ (h >> 31);
}

// Eight bytes at a time, the tail in at most two overlapping loads.
inline uint64_t names_table_hash(const char *name, size_t len)
{
    uint64_t h = len * 0x9e3779b97f4a7c15ULL;
    size_t i = 0;
    for (; i + 8 <= len; i += 8)
        h = names_table_mix(h, names_table_load(name + i, 8));
    size_t rest = len - i;
    if (rest >= 4)
        h = names_table_mix(h, names_table_load(name + i, 4) | names_table_load(name + len - 4, 4) << 32);
    else if (rest > 0)
        h = names_table_mix(h, names_table_load(name + i, rest));
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93ULL;
    h ^= h >> 32;
    return h;
}

inline size_t names_table_padded(uint64_t names_bytes) { return static_cast<size_t>((names_bytes + 7) & ~uint64_t{7}); }

// A table in memory, as mapped or read.
class names_table_view {
public:
    // False when BYTES are no table of this version and byte order.
    bool open(const unsigned char *bytes, size_t size)
    {
        if (size < NAMES_TABLE_HEADER || std::memcmp(bytes, NAMES_TABLE_MAGIC, sizeof NAMES_TABLE_MAGIC) != 0)
            return false;
        uint32_t version, bits;
        uint64_t names_bytes;
        std::memcpy(&version, bytes + 8, 4);
        std::memcpy(&bits, bytes + 12, 4);
        std::memcpy(&names_bytes, bytes + 16, 8);
        if (version != NAMES_TABLE_VERSION || bits > NAMES_TABLE_MAX_BITS || names_bytes == 0 ||
            names_bytes > size - NAMES_TABLE_HEADER)
            return false;
        size_t names_room = names_table_padded(names_bytes);
        size_t slots = size_t{1} << bits;
        if (names_room > size - NAMES_TABLE_HEADER || (size - NAMES_TABLE_HEADER - names_room) / 8 != slots ||
            (size - NAMES_TABLE_HEADER - names_room) % 8 != 0)
            return false;
        names_ = bytes + NAMES_TABLE_HEADER;
        names_bytes_ = static_cast<size_t>(names_bytes);
        slots_ = names_ + names_room;
        mask_ = slots - 1;
        return true;
    }

    bool contains(const char *name, size_t len) const
    {
        uint64_t hash = names_table_hash(name, len);
        auto tag = static_cast<uint32_t>(hash >> 32);
        size_t i = hash & mask_;
        for (size_t probes = 0; probes <= mask_; probes++, i = (i + 1) & mask_) {
            uint64_t slot = names_table_load(slots_ + 8 * i, 8);
            if (slot == 0)
                return false;
            if (static_cast<uint32_t>(slot >> 32) != tag)
                continue;
            size_t at = static_cast<uint32_t>(slot);
            if (at < names_bytes_ && names_bytes_ - at > len && std::memcmp(names_ + at, name, len) == 0 &&
                names_[at + len] == '\0')
                return true;
        }
        return false;
    }

private:
    const unsigned char *names_ = nullptr;
    size_t names_bytes_ = 0;
    const unsigned char *slots_ = nullptr;
    size_t mask_ = 0;
};
