// The coding that reading and writing a sorted output share (store/sorted.h):
// the list's layout, a record's flags byte, varints, little-endian numbers,
// and each thread's zstd contexts. Only sorted.cpp and sorted_write.cpp
// include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <zstd.h>

namespace sorted_coding {

constexpr char SORTED_MAGIC[8] = {'K', 'X', 'S', 'O', 'R', 'T', '0', '1'};
constexpr size_t SORTED_HEADER = 24, SORTED_ENTRY = 32;
constexpr int SORTED_LEVEL = 3;
constexpr uint8_t FLAG_OWN = 0x20, FLAG_RAW = 0x40, KIND_BITS = 0x1f;

inline void put_varint(std::string &out, uint64_t v)
{
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7f) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

inline uint64_t zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
inline int64_t unzigzag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }

template <class T>
void put_le(std::string &out, T v)
{
    for (size_t i = 0; i < sizeof v; ++i)
        out += static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xff);
}

template <class T>
T get_le(const char *p)
{
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return static_cast<T>(v);
}

// Reads the coded chunk from AT on; false past its end or on a number
// that does not fit.
struct sorted_reader {
    const char *at, *end;
    bool get(uint64_t &v)
    {
        v = 0;
        for (int shift = 0; at < end && shift < 64; shift += 7) {
            auto b = static_cast<unsigned char>(*at++);
            v |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (b < 0x80)
                return true;
        }
        return false;
    }
    bool bytes(std::string_view &out)
    {
        uint64_t n;
        if (!get(n) || n > static_cast<uint64_t>(end - at))
            return false;
        out = std::string_view(at, n);
        at += n;
        return true;
    }
};

// A context of each kind a thread; chunks carry a checksum of their bytes.
struct zstd_contexts {
    ZSTD_CCtx *c = ZSTD_createCCtx();
    ZSTD_DCtx *d = ZSTD_createDCtx();
    zstd_contexts()
    {
        ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, SORTED_LEVEL);
        ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
    }
    ~zstd_contexts()
    {
        ZSTD_freeCCtx(c);
        ZSTD_freeDCtx(d);
    }
};

inline thread_local zstd_contexts zstd;

// Entry N of the list LIST.
inline const char *entry_at(const char *list, size_t n) { return list + SORTED_HEADER + n * SORTED_ENTRY; }

}  // namespace sorted_coding

// Dies: the sorted output at PATH is damaged.
[[noreturn]] void sorted_damaged(const std::string &path);
