// The merge of an output's sorted shards into its file in the work
// directory: a sorted file in chunks (a new index), or one plain sorted
// file of the records of the files tagged again (an update, which then
// splices it into the last index's).
#pragma once

#include "korvex/store/manifest.h"

#include <string>
#include <vector>

struct merge_target {
    sorted_output output;
    std::string path;      // the file or directory to make
    bool plain = false;    // one plain file, not chunks
    size_t chunk_average;  // of the chunks
    int threads;           // the pool's, which may merge parts side by side
};

// Merges SHARDS (sorted shards, in the order of their numbers) into the
// target, removing them once merged; false when the pool was stopped
// meanwhile. Runs on a thread of the pool.
bool merge_shards(const merge_target &target, const std::vector<std::string> &shards);
