// Sorting records in korvex itself: a shard's records (one parser's
// output) sorted in memory into a file, and sorted files merged, both in
// the order of record_compare, which is the sorter's with -k1,1 -k3,3
// -k2,2n. The result is the sorter's byte for byte, without its temporary
// files, and the work runs on korvex's threads.
#pragma once

#include "korvex/record.h"

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Sorts the records of the file IN into the new file OUT (or into memory
// under that name, while the budget of shard_set_memory allows) and removes IN. A
// last line without a newline gets one, as the sorter gives it. False
// (OUT perhaps partly written, for the caller to remove with the rest of its
// work) when STOP was set meanwhile. PATHS, if given, gets
// the records of each path as record_keyed_path sees it: runs of records
// of one path in the order read, counted (a path may have several runs).
bool shard_sort(const std::string &in, const std::string &out, const std::atomic<bool> &stop,
                std::vector<std::pair<std::string, long long>> *paths = nullptr);

// Sorted shards are kept in memory instead of files while together they
// hold at most BYTES (0, the start: never); shard_open, shard_size and
// shard_remove find them by the path the file would have had.
void shard_set_memory(size_t bytes);
// The size of the sorted shard PATH, in memory or in a file.
size_t shard_size(const std::string &path);
// Frees the sorted shard PATH, or removes its file.
void shard_remove(const std::string &path);
// Makes the sorted shard PATH the file TO (written out, or renamed); false
// with errno set when it cannot.
bool shard_move(const std::string &path, const std::string &to);

// Merges the sorted FILES, each record (without its newline, split into
// its keys) shown to EACH in order; of equal records, the one of the earlier file comes first.
// With FROM, only the records that do not sort before it; with TO, only
// those that sort before it: the merges of the parts between cuts, one
// after the other, give the whole merge. False when STOP was set meanwhile.
bool shard_merge(const std::vector<std::string> &files, const std::function<void(const record_keyed &)> &each,
                 const std::atomic<bool> &stop, const std::string *from = nullptr, const std::string *to = nullptr);

// Up to PARTS - 1 records of the sorted FILES, in order and each different,
// that cut their merge into PARTS parts of about as many bytes (fewer cuts
// when the records cannot be cut so).
std::vector<std::string> shard_cuts(const std::vector<std::string> &files, size_t parts);
