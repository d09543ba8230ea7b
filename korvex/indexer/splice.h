// korvex update's splice of one sorted output: the records of the files
// tagged again (a plain sorted file in the work directory) put where they
// sort among the last index's records, whose records of the dropped paths
// leave. The chunks where nothing changed are linked from the last index
// as they are, the others made again: the result is the sorted file a new
// index would make, chunk for chunk.
#pragma once

#include "korvex/store/manifest.h"
#include "korvex/store/record.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct splice_plan {
    // The paths ("./" and the path) whose old records leave: those of the
    // files changed or removed.
    std::unordered_set<std::string_view> dropped;
    // The sort keys (up to the first blank) of the last index's paths that
    // hold a blank: a path that is one of them shares its key with another.
    std::vector<std::string_view> shared_keys;
    // The records of each dropped path in the last index, per output.
    std::array<std::unordered_map<std::string, long long>, OUTPUT_COUNT> expected;
    // Whether a path was a file of the last index.
    record_path_known known;
};

// Splices OUTPUT: WORK/NAME, the new records, into the last index's OLD
// (its sorted file's directory, whose list has the digest DIGEST), making
// WORK/NAME in chunks of CHUNK_AVERAGE. With NAMES_DIFFER, tells whether
// the set of names in the file changed.
void splice_output(const splice_plan &plan, sorted_output output, const std::string &old, uint64_t digest,
                   const std::string &work, size_t chunk_average, bool *names_differ = nullptr);
