/*
 * Reads a sorted output back: sorted_open maps NAME.list and NAME and checks the list, the small
 * accessors read fields of a chunk's 32-byte entry, and sorted_chunk_into decompresses one chunk's
 * zstd frame and rebuilds its records from the front-coded names and delta-coded ranks and lines.
 * The searches binary-search the chunks' first heads, which the list holds uncompressed, so only
 * one chunk is decompressed per search. sorted_next then walks record by record. Entries from
 * sorted_chunk point into f.buf, so they hold only until another chunk of the same file is
 * decoded.
 */
#include "korvex/store/sorted.h"
#include "korvex/store/sorted_coding.h"

#include "parser/kinds.h"

#include "korvex/store/order.h"
#include "korvex/sys/diag.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

using namespace sorted_coding;

void sorted_damaged(const std::string &path)
{
    diag_die("'%s' is damaged: make the index again with 'korvex index'", diag_name(path).c_str());
}

// The low bit forced on makes the digest never 0, so sorted_open can take a digest of 0 to mean
// none to check.
uint64_t sorted_digest(std::string_view list) { return record_hash(list) | 1; }

size_t sorted_chunk_records(const sorted_file &f, size_t n)
{
    // Offset 12 of an entry is its record count, after the u64 offset and the u32 size.
    return get_le<uint32_t>(entry_at(f.list.data(), n) + 12);
}

std::string_view sorted_first(const sorted_file &f, size_t n)
{
    const char *e = entry_at(f.list.data(), n);
    // The heads follow the header and all the entries, and the offset at 20 and the length at 24
    // are taken within that region.
    size_t heads = SORTED_HEADER + f.chunks * SORTED_ENTRY;
    return f.list.bytes().substr(heads + get_le<uint32_t>(e + 20), get_le<uint32_t>(e + 24));
}

uint32_t sorted_rank_bound(const sorted_file &f, size_t n) { return get_le<uint32_t>(entry_at(f.list.data(), n) + 28); }

// Whether the list holds together: its header, its entries within the
// data and the heads, in order.
static bool sorted_list_sound(const sorted_file &f)
{
    std::string_view list = f.list.bytes();
    if (list.size() < SORTED_HEADER || std::memcmp(list.data(), SORTED_MAGIC, 8) != 0)
        return false;
    uint64_t chunks = get_le<uint64_t>(list.data() + 8);
    // Dividing the room left, instead of multiplying the count, keeps a huge chunk count from
    // overflowing.
    if (chunks > (list.size() - SORTED_HEADER) / SORTED_ENTRY)
        return false;
    size_t heads = SORTED_HEADER + chunks * SORTED_ENTRY;
    uint64_t offset = 0;
    for (size_t n = 0; n < chunks; ++n) {
        const char *e = list.data() + SORTED_HEADER + n * SORTED_ENTRY;
        // Chunks lie back to back, so each offset must equal the sum of the sizes before it, and
        // an empty frame is refused.
        if (get_le<uint64_t>(e) != offset || get_le<uint32_t>(e + 8) == 0)
            return false;
        offset += get_le<uint32_t>(e + 8);
        if (uint64_t{get_le<uint32_t>(e + 20)} + get_le<uint32_t>(e + 24) > list.size() - heads)
            return false;
    }
    // The sizes must add up to exactly the data file's length, with no trailing bytes.
    return offset == f.data.size();
}

sorted_file sorted_open(const std::string &path, uint64_t digest)
{
    sorted_file f;
    f.path = path;
    std::string list_path = path + ".list";
    if (!io_map_file(list_path, f.list, IO_MAP_MISSING_OK))
        diag_die("cannot read '%s': %s", diag_name(list_path).c_str(), std::strerror(errno));
    // A missing list is no error: the caller sees present false, and the data file is not mapped.
    if (!f.list.present())
        return f;
    if (!io_map_file(path, f.data))
        diag_die("cannot read '%s': %s", diag_name(path).c_str(), std::strerror(errno));
    // The digest is checked before the structure, so a list changed on disk is named damaged even
    // if it still parses.
    if (digest && sorted_digest(f.list.bytes()) != digest)
        sorted_damaged(list_path);
    f.present = true;
    if (!sorted_list_sound(f))
        sorted_damaged(list_path);
    f.chunks = get_le<uint64_t>(f.list.data() + 8);
    f.records = get_le<int64_t>(f.list.data() + 16);
    return f;
}

// The records coded in F's PLAIN into its entries; false when they are not.
static bool sorted_decode(sorted_chunk_buf &f, size_t expected)
{
    f.entries.clear();
    f.names.clear();
    sorted_reader r{f.plain.data(), f.plain.data() + f.plain.size()};
    std::vector<std::pair<size_t, size_t>> name_at;  // in names, made views once it stops growing
    uint32_t rank = 0;
    long line = 0;
    size_t last = 0, last_size = 0;
    while (r.at < r.end) {
        sorted_entry e;
        auto flags = static_cast<uint8_t>(*r.at++);
        e.meta.kind = flags & KIND_BITS;
        if (e.meta.kind >= KIND_COUNT || (flags & ~(FLAG_OWN | FLAG_RAW | KIND_BITS)))
            return false;  // no kind or flag of this format
        uint64_t v = 0, shared = 0;
        std::string_view rest;
        if (flags & FLAG_RAW) {
            if (!r.get(v) || !r.bytes(e.text))
                return false;
            e.meta.rank = static_cast<uint32_t>(v);
            e.meta.flags = RECORD_RAW;
            // A raw record gets a placeholder so that name_at stays indexed like entries, and it
            // leaves last, rank and line untouched for the next coded record.
            name_at.emplace_back(0, 0);
        } else {
            // Shared may not exceed the last name's length. For example, last "foo_bar", shared 4
            // and rest "baz" give "foo_baz".
            if (!r.get(shared) || shared > last_size || !r.bytes(rest) || !r.get(v))
                return false;
            size_t at = f.names.size();
            if (f.names.capacity() < at + shared + rest.size())
                f.names.reserve(2 * (at + shared + rest.size()));  // the shared bytes are copied from within
            f.names.append(f.names.data() + last, shared).append(rest);
            last = at;
            last_size = f.names.size() - at;
            name_at.emplace_back(at, last_size);
            // Rank and line start at 0 on each call, so each chunk's differences count from zero.
            rank = static_cast<uint32_t>(rank + unzigzag(v));
            if (!r.get(v))
                return false;
            line += unzigzag(v);
            e.meta.rank = rank;
            e.line = line;
            if ((flags & FLAG_OWN) && !r.bytes(e.text))
                return false;
            e.meta.flags = (flags & FLAG_OWN) ? RECORD_OWN_IMAGE : 0;
        }
        f.entries.push_back(e);
    }
    // Views are made only now, since appending to names could move its bytes while the loop ran.
    for (size_t i = 0; i < f.entries.size(); ++i)
        if (!(f.entries[i].meta.flags & RECORD_RAW))
            f.entries[i].name = std::string_view(f.names).substr(name_at[i].first, name_at[i].second);
        else {
            // A raw record's name and line number are parsed from its whole line.
            f.entries[i].name = record_name(f.entries[i].text);
            f.entries[i].line = record_number(f.entries[i].text);
        }
    // A chunk whose record count differs from the list's count is taken as not decoding.
    return f.entries.size() == expected;
}

const std::vector<sorted_entry> &sorted_chunk_into(const sorted_file &f, size_t n, sorted_chunk_buf &buf)
{
    // Only the last decoded chunk is cached, so alternating between two chunks decodes each time.
    if (buf.decoded == n)
        return buf.entries;
    const char *e = entry_at(f.list.data(), n);
    std::string_view frame = f.data.bytes().substr(get_le<uint64_t>(e), get_le<uint32_t>(e + 8));
    unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
    // Frames of unknown size or over 2 GiB are refused before the buffer is sized.
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > (size_t{1} << 31))
        sorted_damaged(f.path);
    buf.plain.resize(size);
    size_t got = ZSTD_decompressDCtx(zstd.d, buf.plain.data(), buf.plain.size(), frame.data(), frame.size());
    // The mark is cleared before decoding, so a failed decode never leaves BUF claiming to hold
    // chunk N.
    buf.decoded = SIZE_MAX;
    if (ZSTD_isError(got) || got != size || !sorted_decode(buf, sorted_chunk_records(f, n)))
        sorted_damaged(f.path);
    buf.decoded = n;
    return buf.entries;
}

const std::vector<sorted_entry> &sorted_chunk(sorted_file &f, size_t n) { return sorted_chunk_into(f, n, f.buf); }

void sorted_head(std::string &out, const sorted_entry &entry, std::string_view path)
{
    if (entry.meta.flags & RECORD_RAW) {
        out.append(entry.text);
        return;
    }
    record_head(out, entry.name, entry.line, path);
}

void sorted_head(std::string &out, const sorted_entry &entry, const sorted_paths &paths)
{
    // A raw record's head is its whole line, so paths is never indexed by its rank.
    sorted_head(out, entry,
                entry.meta.flags & RECORD_RAW ? std::string_view() : std::string_view(paths[entry.meta.rank]));
}

sorted_pos sorted_lower_bound(sorted_file &f, std::string_view name)
{
    // The records of NAME begin in the last chunk whose first name is below
    // it (or in the first chunk).
    size_t lo = 0, hi = f.chunks;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (record_name(sorted_first(f, mid)) < name)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Chunk lo is the first whose first name is not below NAME, so records of NAME may begin in
    // the chunk before it. For example, with first names "a", "m" and "t", NAME "p" gives lo 2 and
    // the search starts in chunk 1.
    sorted_pos pos{lo > 0 ? lo - 1 : 0, 0};
    if (pos.chunk < f.chunks) {
        const std::vector<sorted_entry> &entries = sorted_chunk(f, pos.chunk);
        // If the chunk has no name at or past NAME, index ends at its size, and sorted_next moves
        // on to the next chunk.
        while (pos.index < entries.size() && entries[pos.index].name < name)
            ++pos.index;
    }
    return pos;
}

sorted_pos sorted_first_past(sorted_file &f, const sorted_paths &paths,
                             const std::function<bool(std::string_view head)> &past)
{
    size_t lo = 0, hi = f.chunks;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (!past(sorted_first(f, mid)))
            lo = mid + 1;
        else
            hi = mid;
    }
    // Either there are no chunks, or the very first head already holds PAST.
    if (lo == 0)
        return {0, 0};
    sorted_pos pos{lo - 1, 0};
    const std::vector<sorted_entry> &entries = sorted_chunk(f, pos.chunk);
    std::string head;
    // The change from false to true lies in chunk lo-1. If it falls at that chunk's end, lo_i
    // equals its size and sorted_next steps forward.
    size_t lo_i = 0, hi_i = entries.size();
    while (lo_i < hi_i) {
        size_t mid = lo_i + (hi_i - lo_i) / 2;
        head.clear();
        sorted_head(head, entries[mid], paths);
        if (!past(head))
            lo_i = mid + 1;
        else
            hi_i = mid;
    }
    pos.index = lo_i;
    return pos;
}

bool sorted_next(sorted_file &f, sorted_pos &pos, sorted_entry &entry)
{
    // Exhausted chunks are skipped using the list's counts, without decoding them.
    while (pos.chunk < f.chunks && pos.index >= sorted_chunk_records(f, pos.chunk)) {
        ++pos.chunk;
        pos.index = 0;
    }
    if (pos.chunk >= f.chunks)
        return false;
    entry = sorted_chunk(f, pos.chunk)[pos.index++];
    return true;
}
