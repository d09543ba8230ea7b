// The index on disk as the query and update commands read it. An index directory
// (".korvex" at a tree's root by default) holds ".current", a symbolic link
// to the set directory of the newest complete index, and DEFS, KDEFS, REFS
// and SYMS as links through it. A set directory holds those four (SYMS only
// without --no-symbols; DEFS, REFS and SYMS are sorted files in chunks, see
// chunk.h, KDEFS the tag database), FILES (the paths of the files indexed,
// "./" and the path relative to the tree, each ended by a NUL byte, in byte
// order), ROOT (the tree's absolute path), and what korvex update reads:
// STATS (the time the index was started and each file's size,
// modification time and records in DEFS, REFS and SYMS), OPTIONS (the
// options that chose the files) and COUNTS (the records of each sorted
// file).
#pragma once

#include "korvex/chunk.h"

#include <cstddef>
#include <string>
#include <string_view>

// The names in an index directory.
inline constexpr const char *STORE_DIR_NAME = ".korvex";
inline constexpr const char *STORE_CURRENT = ".current";

// A file of the set, mapped whole (nothing when missing or empty).
struct store_file {
    const char *data = nullptr;
    size_t size = 0;
    bool present = false;
};

// Finds the index: the directory given (--index), else the first ".korvex"
// with a ".current" in the current directory or above it; resolves the set
// once, so that every file read comes from one index. Dies when there is none.
void store_open(const char *index_dir);
// The index directory found, and the path of the set's file NAME.
const std::string &store_index_dir();
std::string store_set_path(const char *name);
// The set's file NAME, mapped; present is false when it does not exist.
store_file store_map(const char *name);
// The set's sorted file NAME (DEFS, REFS, SYMS), its chunks mapped as read.
chunk_file store_sorted(const char *name);
// Whether PATH (as records hold it) is one of the files indexed.
bool store_is_indexed(std::string_view path);
// What replaces the leading "./" of a record's path so that the path is
// good from the directory BASE (absolute): "" when BASE is the tree's root,
// "../" for each level below it, else the root's own path and "/".
std::string store_path_prefix(const std::string &base);
// A record's path as seen from the prefix's directory.
void store_append_path(std::string &out, const std::string &prefix, std::string_view path);
