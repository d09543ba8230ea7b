// A sorted file of records (DEFS, REFS, SYMS) kept as a directory of chunk
// files, "00000000", "00000001" ..., whose concatenation in the order of
// their names is the sorted file ("cat DIR/*"). Beside them, ".chunks" lists
// each chunk.
//
// The list's lines are "SIZE RECORDS FIRST": bytes, records and the first
// record of each chunk, in order; a first record of CHUNK_FIRST_MAX bytes
// or more is cut there (the list stays small whatever the records), and
// read from its chunk where it is needed whole. The manifest keeps a
// digest of the list (chunk_digest), and a chunk is checked against the
// list when it is mapped (its size, first record and records).
//
// Where a chunk ends depends only on the records themselves: a chunk ends
// before a record once it holds at least a quarter of the average size and
// a hash of that record falls below a bound (proportional to the record's
// length), or when the record would take it past eight times the average.
// Records added or removed in one place change the chunks around that place
// only; the chunking falls back in step with the old one at the next
// boundary the two share. So korvex update writes the chunks that changed
// and links the others from the last index, and the result is the directory
// that korvex index makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The average size of a chunk (bytes).
inline constexpr size_t CHUNK_AVERAGE = 128 * 1024;
inline constexpr const char *CHUNK_LIST = ".chunks";
inline constexpr size_t CHUNK_FIRST_MAX = 4096;

// The digest of a list's bytes (never 0).
uint64_t chunk_digest(std::string_view list);

// The name of chunk N in its directory.
std::string chunk_name(size_t n);

// A sorted file as read: its list, and each chunk mapped when first asked
// (unmapped when the file goes).
struct chunk_file {
    std::string dir;
    bool present = false;
    std::vector<size_t> sizes;
    std::vector<long long> records;
    std::vector<std::string> firsts;  // each chunk's first record, without its newline
    std::vector<const char *> maps;   // nullptr until mapped

    chunk_file() = default;
    chunk_file(const chunk_file &) = delete;
    chunk_file &operator=(const chunk_file &) = delete;
    chunk_file(chunk_file &&) = default;
    chunk_file &operator=(chunk_file &&) = default;
    ~chunk_file();
};

// Opens the sorted file DIR; present is false when it has no list. A list
// whose digest is not DIGEST (when not 0), or that is no list, is damaged.
chunk_file chunk_open(const std::string &dir, uint64_t digest = 0);
// Chunk N's first record, whole.
std::string_view chunk_first(chunk_file &f, size_t n);
// Chunk N's bytes, mapped.
std::string_view chunk_data(chunk_file &f, size_t n);
// Unmaps chunk N (a later chunk_data maps it again).
void chunk_unmap(chunk_file &f, size_t n);

// A place in a sorted file: a chunk and an offset in it.
struct chunk_pos {
    size_t chunk = 0, offset = 0;
};
// The first record whose name is not below NAME.
chunk_pos chunk_lower_bound(chunk_file &f, std::string_view name);
// The first record that sorts after LINE, as an offset in the chunk that
// holds it; past a chunk's end only for the last chunk.
chunk_pos chunk_upper_bound(chunk_file &f, std::string_view line);
// The first record for which PAST holds (false for a prefix of the
// records, true for the rest), as chunk_upper_bound gives it.
chunk_pos chunk_first_past(chunk_file &f, const std::function<bool(std::string_view)> &past);
// The record at POS (without its newline), POS moved past it; false at the end.
bool chunk_next(chunk_file &f, chunk_pos &pos, std::string_view &line);

// Writes a sorted file, a record at a time, choosing the chunks' ends. A
// writer that goes before chunk_end leaves its directory unfinished (no
// list) for its owner to remove.
struct chunk_writer {
    std::string dir;
    size_t average = CHUNK_AVERAGE;
    uint64_t per_byte = 0;  // the bound of a record's hash per byte (chunk_begin)
    std::string list;
    size_t count = 0;       // chunks written
    long long records = 0;  // records written
    long long bytes = 0;
    uint64_t digest = 0;  // of the list, once written
    std::string buf;      // the current chunk's bytes not yet written
    std::string first;    // the current chunk's first record
    size_t size = 0;      // the current chunk's bytes
    long long chunk_records = 0;
    int fd = -1;
    // A chunk of an older file, taken whole: linked once the next record
    // ends it, copied into the current chunk if it does not.
    std::string held_path;
    size_t held_size = 0;
    long long held_records = 0;

    chunk_writer() = default;
    chunk_writer(const chunk_writer &) = delete;
    chunk_writer &operator=(const chunk_writer &) = delete;
    ~chunk_writer();
};

// Starts the sorted file DIR (made here; it must not exist) with a new W.
void chunk_begin(chunk_writer &w, const std::string &dir, size_t average);
// Appends a record (without its newline).
void chunk_add(chunk_writer &w, std::string_view line);
// Appends chunk N of OLD whole: linked if it stays a chunk of its own.
void chunk_take(chunk_writer &w, chunk_file &old, size_t n);
// Ends the last chunk and writes the list.
void chunk_end(chunk_writer &w);
