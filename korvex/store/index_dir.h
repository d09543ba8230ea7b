// The index on disk as the commands read it. An index directory (".korvex"
// at a tree's root by default) holds ".current", a symbolic link to the set
// directory of the newest complete index, and DEFS, KDEFS, REFS and SYMS as
// links through it. A set directory holds those four (SYMS only without
// --no-symbols; DEFS, REFS and SYMS are sorted files in chunks, see
// store/chunk.h, KDEFS the tag database) and the manifest (store/manifest.h).
#pragma once

#include "korvex/store/chunk.h"
#include "korvex/store/manifest.h"
#include "korvex/store/record.h"
#include "korvex/sys/io.h"

#include <string>
#include <string_view>

// The names in an index directory.
inline constexpr const char *STORE_DIR_NAME = ".korvex";
inline constexpr const char *STORE_CURRENT = ".current";

// Finds the index: the directory given (--index), else the first ".korvex"
// with a ".current" in the current directory or above it; resolves the set
// once, so that every file read comes from one index, and holds it (a new
// index does not remove a set a reader holds). Dies when there is none,
// when its format is not this korvex's, or when it has moved away from its
// tree. Called again, lets the set go and resolves it anew.
void store_open(const char *index_dir);
// Lets the set go (its lock and its files mapped): korvex update, once it
// has read all it needs of the set it replaces.
void store_release();
// The tree of the index: where it was made, or, for an index inside its
// tree that moved (or was copied) with it, the tree it is in now.
const std::string &store_tree_dir();
// The index directory found, its set directory, and the path of the set's
// file NAME.
const std::string &store_index_dir();
const std::string &store_set_dir();
std::string store_set_path(const char *name);
// The set's file NAME, mapped; not present when it does not exist.
io_mapping store_map(const char *name);
// The set's sorted file OUTPUT, its chunks mapped as read.
chunk_file store_sorted(sorted_output output);
// Whether PATH (as records hold it, "./" and the path) is one of the files
// indexed.
bool store_is_indexed(std::string_view path);
// A record of the index split into its fields, its path one of the files
// indexed. Where two indexed paths fit (a path, and another that is it, a
// blank and more), the one whose file holds the record's text at its line
// is taken (the shorter when neither or both do, or the file is gone).
bool store_parse(std::string_view line, record_fields &fields);
// What replaces the leading "./" of a record's path so that the path is
// good from the directory BASE (absolute): "" when BASE is the tree's root,
// "../" for each level below it, else the root's own path and "/".
std::string store_path_prefix(const std::string &base);
// A record's path as seen from the prefix's directory.
void store_append_path(std::string &out, const std::string &prefix, std::string_view path);
