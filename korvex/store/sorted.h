// A sorted output of an index (DEFS, REFS, SYMS): its records in the order
// of record_compare (the sorter's with -k1,1 -k3,3 -k2,2n), in chunks that
// are each a zstd frame, back to back in the file NAME, and a table of the
// chunks, NAME.list.
//
// A record is kept by its parts: its name, line number, its file's rank in
// FILES, its kind and flags (record_meta), and its image only where that is
// not its file's line (RECORD_OWN_IMAGE: the line store, store/lines.h, has
// the others), or whole where the parts do not tell it (RECORD_RAW). In a
// chunk each record is a flags byte (the kind in its low five bits, 0x20 an
// own image, 0x40 a raw record), then for a raw record its rank and the
// length and bytes of its line, else the bytes its name shares with the
// last record's name, the length and bytes of the rest, the differences of
// its rank and line number from the last record's (zigzag), and for an own
// image its length and bytes: numbers as LEB128 varints, the last record
// reset at the start of each chunk.
//
// Where a chunk ends depends only on the records' heads (name, line number
// and path as the parser formats them, record_head), never on ranks or
// images: past a quarter of the average, a record begins a new chunk when a
// hash of its head falls below a bound proportional to the head's length,
// and no chunk's heads pass eight times the average. Records added or
// removed in one place change only the chunks around that place, and files
// added or removed only the ranks: korvex update copies the chunks where
// nothing changed (coding their ranks anew where files before them came or
// went), and the result is the file korvex index makes.
//
// NAME.list, little-endian: "KXSORT01", the number of chunks and of records
// (u64 each), a 32-byte entry a chunk (its offset in NAME, u64; its size,
// records, heads' bytes, the offset and length of its first record's head
// among the heads that follow the entries, and one past its highest rank,
// u32 each), then the heads. The manifest keeps a digest of the list.
#pragma once

#include "korvex/store/record.h"
#include "korvex/sys/io.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The average of a chunk's heads' bytes (about 2,000 records).
inline constexpr size_t SORTED_AVERAGE = 128 * 1024;

// The paths of the files by rank, "./" and the path as FILES has them.
using sorted_paths = std::vector<std::string>;

// A record as a chunk keeps it.
struct sorted_entry {
    std::string_view name;
    long line = 0;
    record_meta meta;
    std::string_view text;  // the own image, or the raw line
};

// A chunk decoded: its records, and the bytes their views point into.
struct sorted_chunk_buf {
    size_t decoded = SIZE_MAX;  // the chunk held
    std::string plain, names;
    std::vector<sorted_entry> entries;
};

// A sorted output as read: its list mapped, its chunks decompressed as
// asked (the last one kept).
struct sorted_file {
    std::string path;
    bool present = false;
    io_mapping list, data;
    size_t chunks = 0;
    long long records = 0;
    sorted_chunk_buf buf;
};

// The digest of a list's bytes (never 0).
uint64_t sorted_digest(std::string_view list);
// Opens the sorted output PATH (PATH and PATH.list); present is false when
// it has none. A list whose digest is not DIGEST (when not 0), or that is
// no list, is damaged, as is a chunk that does not decode to its records.
sorted_file sorted_open(const std::string &path, uint64_t digest = 0);
// Chunk N's records, its first record's head, and one past its highest rank.
size_t sorted_chunk_records(const sorted_file &f, size_t n);
std::string_view sorted_first(const sorted_file &f, size_t n);
uint32_t sorted_rank_bound(const sorted_file &f, size_t n);
// Chunk N decoded (valid until another chunk of F is).
const std::vector<sorted_entry> &sorted_chunk(sorted_file &f, size_t n);
// Chunk N decoded into BUF, which F does not touch otherwise.
const std::vector<sorted_entry> &sorted_chunk_into(const sorted_file &f, size_t n, sorted_chunk_buf &buf);

// A place in a sorted output: a chunk and a record in it.
struct sorted_pos {
    size_t chunk = 0, index = 0;
};
// The first record whose name is not below NAME.
sorted_pos sorted_lower_bound(sorted_file &f, std::string_view name);
// The first record whose head PAST holds for (false for a prefix of the
// records, true for the rest); PATHS gives the heads' paths.
sorted_pos sorted_first_past(sorted_file &f, const sorted_paths &paths,
                             const std::function<bool(std::string_view head)> &past);
// The record at POS, POS moved past it; false at the end.
bool sorted_next(sorted_file &f, sorted_pos &pos, sorted_entry &entry);
// The head of ENTRY (whose rank is of PATHS; or whose file's path is PATH).
void sorted_head(std::string &out, const sorted_entry &entry, const sorted_paths &paths);
void sorted_head(std::string &out, const sorted_entry &entry, std::string_view path);

// Writes a sorted output, a record at a time, choosing the chunks' ends. A
// writer that goes before sorted_end leaves an unfinished file for its
// owner to remove.
struct sorted_writer {
    std::string path;
    size_t average = SORTED_AVERAGE;
    uint64_t per_byte = 0;
    const sorted_paths *paths = nullptr;
    int fd = -1;
    uint64_t written = 0;  // bytes of chunks
    std::string entries, heads;
    size_t chunks = 0;
    long long records = 0;
    uint64_t digest = 0;  // of the list, once written
    // The current chunk: its records coded, its heads' bytes, records,
    // first head, rank bound, and the last record, for the differences.
    std::string plain, first, head;
    size_t size = 0;
    uint32_t chunk_records = 0, rank_bound = 0;
    std::string last_name;
    uint32_t last_rank = 0;
    long last_line = 0;
    // A chunk of an older output taken whole: written as it is (its ranks
    // coded anew through REMAP if need be) once the next record ends it,
    // decoded into the current chunk if it does not.
    sorted_file *held = nullptr;
    size_t held_chunk = 0;
    sorted_chunk_buf held_buf;  // where a held chunk is decoded, apart from its file's own
    const std::vector<uint32_t> *held_remap = nullptr;
    const std::vector<uint32_t> *remap_seen = nullptr;  // and the first rank it moves
    uint32_t remap_stay = 0;

    sorted_writer() = default;
    sorted_writer(const sorted_writer &) = delete;
    sorted_writer &operator=(const sorted_writer &) = delete;
    ~sorted_writer();
};

// Starts the sorted output PATH (made here; it must not exist) with a new
// W, whose records' files are PATHS by rank.
void sorted_begin(sorted_writer &w, const std::string &path, size_t average, const sorted_paths &paths);
// Appends a record: its line as the parser wrote it (without its newline),
// and what else the index keeps of it.
void sorted_add(sorted_writer &w, std::string_view line, const record_meta &meta);
// The parts a record (its line and meta, its file one of PATHS) is kept
// by, as sorted_add keeps them; HEAD gets the head that orders it among a
// chunk's records (the line itself when it is kept whole), and the entry's
// views point into LINE.
sorted_entry sorted_parts(std::string_view line, const record_meta &meta, const sorted_paths &paths,
                          std::string &head);
// Appends a record of an older output (its rank already of PATHS).
void sorted_add_entry(sorted_writer &w, const sorted_entry &entry);
// Appends chunk N of OLD whole, its ranks through REMAP (old rank to new,
// or nullptr when they stay); the ranks of the records taken must all be
// kept by REMAP.
void sorted_take(sorted_writer &w, sorted_file &old, size_t n, const std::vector<uint32_t> *remap);
// Ends the last chunk and writes the list.
void sorted_end(sorted_writer &w);
