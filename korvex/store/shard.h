// Sorting records in korvex itself: a shard's records (one parser's
// output) sorted in memory, and sorted shards merged, both in the order of
// record_compare, which is the sorter's with -k1,1 -k3,3 -k2,2n. The result
// is the sorter's byte for byte, without its temporary files, and the work
// runs on korvex's threads.
//
// A sorted shard is named by the path its file has or would have: it is
// kept in memory instead while the sorted shards kept together stay within
// the budget of shard_set_memory, else written to that file.
#pragma once

#include "korvex/store/order.h"
#include "korvex/store/record.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A shard's bytes as read: kept in memory, or a file mapped (or read, when
// its last line lacks its newline, which is then added). Released when the
// handle goes.
class shard_bytes {
public:
    shard_bytes() = default;
    shard_bytes(const shard_bytes &) = delete;
    shard_bytes &operator=(const shard_bytes &) = delete;
    shard_bytes(shard_bytes &&other) noexcept { *this = std::move(other); }
    shard_bytes &operator=(shard_bytes &&other) noexcept;
    ~shard_bytes();

    const char *data() const;
    size_t size() const { return size_; }
    std::string_view bytes() const { return {data(), size_}; }

private:
    friend shard_bytes shard_open(const std::string &path, bool input);
    size_t size_ = 0;
    void *map_ = nullptr;
    size_t map_size_ = 0;
    std::string copy_;
};

// The shard PATH, in memory or in its file: with INPUT, a parser's output,
// every page read at once and a last line given its newline; else a sorted
// shard, whose pages come as a merge reads them front to back (one kept in
// memory is written out in its file's form for the caller).
shard_bytes shard_open(const std::string &path, bool input);

// A record of a shard as the sort finds it: where its line is in the bytes
// that hold it, its length with the newline, the ends of its first three
// keys (see record_keyed), its meta; and, for the sort alone, the run of
// records of one path that holds it and its line number.
struct shard_entry {
    uint64_t offset;
    uint32_t length;
    uint32_t first, second, third;
    uint32_t run;
    uint32_t number;
    record_meta meta;

    record_keyed keyed(const char *base) const
    {
        return {std::string_view(base + offset, length - 1), first, second, third};
    }
};

// A sorted shard kept in memory: its records in order, each split into its
// keys once, over the bytes that hold their lines (the parser's output
// mapped, or the records made over), which it keeps.
struct shard_memory {
    shard_bytes input;
    std::string made;
    const char *base = nullptr;
    std::vector<shard_entry> entries;
    size_t lines = 0;  // the bytes of its lines, newlines included

    // What it takes of the budget of shard_set_memory.
    size_t held_bytes() const { return entries.capacity() * sizeof(shard_entry) + made.capacity() + input.size(); }
};
// The sorted shard PATH when it is kept in memory, else nullptr.
std::shared_ptr<const shard_memory> shard_held_memory(const std::string &path);

// Sorted shards are kept in memory instead of files while together they
// hold at most BYTES (0, the start: never).
void shard_set_memory(size_t bytes);
// The size of the sorted shard PATH, in memory or in a file.
size_t shard_size(const std::string &path);
// Frees the sorted shard PATH, or removes its file.
void shard_remove(const std::string &path);
// Makes the sorted shard PATH the file TO (written out, or renamed); false
// with errno set when it cannot.
bool shard_move(const std::string &path, const std::string &to);

// A file of a shard, in the order the parser read them: its rank in FILES,
// its path as records hold it ("./" and the path), how many records the
// parser gave for it, and its lines as read now (nullptr: none), against
// which each record's image is checked.
struct shard_source {
    uint32_t rank = 0;
    std::string_view path;
    long long records = 0;
    const std::vector<std::string_view> *lines = nullptr;
    const std::vector<uint64_t> *line_hashes = nullptr;  // without LINES: the hashes of the lines (record_hash)
};

// Sorts the records of the file IN, the parser's output for FILES, into
// the sorted shard OUT and removes IN. A last line without a newline gets
// one, as the sorter gives it. Each record goes with its meta: its file's
// rank, its kind (with KINDS, the parser's --kinds field, which the record
// loses), an own image where its image is not its file's line. False (OUT
// perhaps partly written, for the caller to remove with the rest of its
// work) when STOP was set meanwhile.
bool shard_sort(const std::string &in, const std::string &out, const std::vector<shard_source> &files, bool kinds,
                const std::atomic<bool> &stop);

// A sorted shard's records: their metas and their lines.
struct shard_records {
    size_t count = 0;
    const char *metas = nullptr;
    std::string_view lines;
};
shard_records shard_view(const shard_bytes &b);
record_meta shard_meta_of(const shard_records &r, size_t i);
// A meta into the 8 bytes at TO, as a sorted shard's file holds it.
void shard_pack_meta(char *to, const record_meta &meta);
// The sorted shard M in the form of its file (the number of records as a
// u64, each one's meta, the lines), given to FLUSH a part of about BLOCK
// bytes at a time (the part may be emptied by it).
void shard_file_form(const shard_memory &m, size_t block, const std::function<void(std::string &)> &flush);

// Merges the sorted shards FILES, each record (without its newline, split
// into its keys, with its meta) shown to EACH in order; of equal records, the one of the
// earlier file comes first. With FROM, only the records that do not sort
// before it; with TO, only those that sort before it: the merges of the
// parts between cuts, one after the other, give the whole merge. False
// when STOP was set meanwhile.
bool shard_merge(const std::vector<std::string> &files,
                 const std::function<void(const record_keyed &, const record_meta &)> &each,
                 const std::atomic<bool> &stop, const std::string *from = nullptr, const std::string *to = nullptr);

// Up to PARTS - 1 cuts, in order and each different, that cut the merge of
// the sorted FILES into PARTS parts of about as many bytes (fewer when the
// records cannot be cut so): records of theirs, or the first SHARD_CUT_MAX
// bytes of one, so that they take little memory whatever the records.
inline constexpr size_t SHARD_CUT_MAX = 4096;
std::vector<std::string> shard_cuts(const std::vector<std::string> &files, size_t parts);

// The memory budget, for the sort: room for SIZE bytes of sorted shards
// (false when they do not fit), given back, and taken by the sorted shard
// PATH (whose room RESERVED was taken before) as its held_bytes().
bool shard_reserve(size_t size);
void shard_release(size_t size);
void shard_keep(const std::string &path, std::shared_ptr<const shard_memory> memory, size_t reserved);
