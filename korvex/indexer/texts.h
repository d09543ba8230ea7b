// The texts of the files an indexing run reads besides the parsers: read in
// the sort of each shard, to check each record's image against its file's
// line (a later pass checks against the hashes of the lines the first one
// read), and in the pass of definitions compressed for the line store
// (store/lines.h), which is written in the order of FILES as the shards
// come: the files tagged in this run from their texts, the others (korvex
// update) taken from the last index's store as they are.
#pragma once

#include "korvex/indexer/files.h"
#include "korvex/store/lines.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A file's text as read now, and its lines (as the parser cuts them); or,
// in place of them, the hashes of the lines the store keeps of it.
struct file_text {
    bool read = false;
    size_t at = 0, length = 0;  // where the text lies in the buffer it was read into
    std::string_view text;      // in that buffer, once texts_split has run
    std::vector<std::string_view> lines;
    uint64_t hash = 0;
    const std::vector<uint64_t> *line_hashes = nullptr;
};

// Reads the file PATH (relative to the tree TREE) onto the end of BUFFER,
// a buffer that a thread keeps from batch to batch of files (its pages,
// once faulted in, serve every later batch); T.read is false when it
// cannot be read.
void texts_read(const std::string &tree, const std::string &path, file_text &t, std::string &buffer);
// The text of T within BUFFER, where every file of its batch has been read,
// its lines and its hash.
void texts_split(file_text &t, const std::string &buffer);

// Starts the line store of the work directory WORK for FILES; the files not
// tagged in this run (ONLY false) are taken from OLD at OLD_RANK (their
// rank in the last index's FILES).
void texts_begin(const std::string &work, const file_list &files, const std::vector<bool> *only, lines_file *old,
                 const std::vector<long> *old_rank);
// The text of file F of the list (read in the pass of definitions), or
// none when the parser could not open it: compressed, and the store
// written on as far as the files before are. Any thread.
void texts_deliver(size_t f, const file_text *t);
// The hash of the text the store keeps for file F, when it was read in
// this run (0 when not).
uint64_t texts_hash(size_t f);
// The hashes (record_hash) of the lines the store keeps for file F, when it
// was read in this run, else null: a record's image is its line when their
// hashes are equal, with no need to read the file again. They stay until
// the next texts_begin.
const std::vector<uint64_t> *texts_line_hashes(size_t f);
// Ends the store, every file delivered or taken; returns its digest.
uint64_t texts_end();
