// An indexing run from start to commit, in its stages: the tree and the
// index directory found, the files listed, the passes of the parsers
// (pipeline.h), KDEFS, the manifest, the commit and the summary. korvex
// index runs them all; korvex update runs them over the files that
// changed and splices the results into the last index (splice.h).
#pragma once

#include "korvex/indexer/files.h"
#include "korvex/store/lines.h"
#include "korvex/store/manifest.h"

#include <string>
#include <vector>

struct index_request {
    int jobs = 0;          // 0: every core
    manifest_options how;  // what the manifest keeps of the options
    const char *files_from = nullptr;
    std::string output;  // the index directory ("": TREE/.korvex)
    std::string tree = ".";
};

struct index_run {
    index_request request;
    std::string tree, out;  // absolute
    file_list files;
    std::vector<std::string> env;  // of the parsers: KDEFSDBPATH names the work directory once KDEFS is made
    long long started_sec = 0, started_nsec = 0;  // on the clock of file times
    // korvex update: the last index's line store, and each listed file's
    // rank in it (-1: none), for the files not tagged again.
    lines_file *old_lines = nullptr;
    std::vector<long> old_rank;
    uint64_t lines_digest = 0;  // of the line store made
};

// Catches signals, sets the cleanup, starts the clock, resolves the tree
// and the index directory, finds the programs and lists the files (dies
// when there is none).
void run_begin(index_run &run);
// Makes the index directory and the work directory in it.
void run_make_work(index_run &run);
// DEFS over the files (those of ONLY, if given: then a sorted shard of
// their records), and the line store of every file.
void run_defs(index_run &run, const std::vector<bool> *only = nullptr);
// KDEFS from DEFS, then the parsers' environment names it.
void run_kdefs(index_run &run);
// KDEFS as FROM, the last index's, then the parsers' environment names it.
void run_keep_kdefs(index_run &run, const std::string &from);
// REFS and, unless left out, SYMS over the files (those of ONLY, if
// given), from one run of the parsers: each reads a file once for both.
void run_refs_syms(index_run &run, const std::vector<bool> *only = nullptr);
// Writes the manifest, switches to the new set and prints the summary,
// which begins with LEAD.
void run_finish(index_run &run, const std::string &lead);
