// The merge of an output's sorted shards into its file in the work
// directory: a sorted output (a new index), or one sorted shard of the
// records of the files tagged again (an update, which then splices it into
// the last index's).
#pragma once

#include "korvex/store/manifest.h"
#include "korvex/store/sorted.h"

#include <string>
#include <vector>

struct merge_target {
    sorted_output output;
    std::string path;      // the sorted output to make
    bool plain = false;    // a sorted shard, not a sorted output
    size_t chunk_average;  // of the chunks
    int threads;           // the pool's, which may merge parts side by side
    // The records' files: their ranks in FILES by their place in the file
    // list (which the sorted shards give), and FILES's paths by rank.
    const std::vector<uint32_t> *ranks;
    const sorted_paths *paths;
};

// Merges SHARDS (sorted shards, in the order of their numbers) into the
// target, removing them once merged; false when the pool was stopped
// meanwhile. Runs on a thread of the pool.
bool merge_shards(const merge_target &target, const std::vector<std::string> &shards);
