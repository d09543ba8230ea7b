// A pass of the parsers over the files, and what follows from their
// records. The file list is cut into shards (eight per job) that up to -j
// parsers take in turn, each writing its records to a file; a thread of
// the pool sorts each shard as its parser ends, and once an output's
// shards are all sorted a thread merges them into its file in the work
// directory (merge.h), while the parsers go on. A parser starts when a
// core is free of sorting and merging.
#pragma once

#include "korvex/indexer/files.h"
#include "korvex/store/manifest.h"

#include <string>
#include <vector>

struct pipeline_setup {
    file_list *files;  // files a parser cannot open are dropped from it
    std::string tree;  // where the parsers run
    std::string work;  // where the outputs go
    std::vector<std::string> env;
    int jobs;
    bool extended;  // kdefs-parser -x (and --kinds for definitions)
    size_t chunk_average;
};

struct pipeline_pass {
    sorted_output output;                     // DEFS, or REFS
    bool with_symbols = false;                // REFS: SYMS too, from the same reading of each file
    const std::vector<bool> *only = nullptr;  // the files taken (all if null); then plain files
};

// Runs PASS over the files not dropped: returns once its outputs are made.
// In the pass of definitions, the files' texts go to the line store
// (texts_deliver), which the caller has begun.
void pipeline_run(const pipeline_setup &setup, const pipeline_pass &pass);
