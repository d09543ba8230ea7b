// korvex update's splice of one sorted output: the records of the files
// tagged again (a sorted shard in the work directory) put where they sort
// among the last index's records, whose records of the files changed or
// removed leave. A record is known by its file's rank, never by reading
// its path. The chunks where nothing changed are copied as they are (their
// ranks coded anew where files before them came or went), the others made
// again: the result is the sorted output a new index would make.
#pragma once

#include "korvex/store/lines.h"
#include "korvex/store/manifest.h"
#include "korvex/store/sorted.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct splice_plan {
    // By the last index's ranks: whether its records leave (the file
    // changed or is gone), its new rank (UINT32_MAX: gone), and its
    // records in each output (the manifest's).
    std::vector<bool> dropped;
    std::vector<uint32_t> remap;
    std::vector<output_counts> records;
    // The paths of the last index's files and of the new ones, by rank,
    // and the last index's line store.
    const sorted_paths *old_paths = nullptr;
    const sorted_paths *new_paths = nullptr;
    lines_file *old_lines = nullptr;
};

// Splices OUTPUT: WORK/NAME, the new records (a sorted shard whose ranks are
// the new ones), into the last index's OLD (whose list has the digest
// DIGEST), making WORK/NAME with chunks of CHUNK_AVERAGE. With NAMES_DIFFER,
// tells whether the set of names in the output changed.
void splice_output(const splice_plan &plan, sorted_output output, const std::string &old, uint64_t digest,
                   const std::string &work, size_t chunk_average, bool *names_differ = nullptr);
