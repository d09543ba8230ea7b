// The index on disk as the commands read it. An index directory (".korvex"
// at a tree's root by default) holds ".current", a symbolic link to the set
// directory of the newest complete index, KDEFS as a link through it, and
// ".lock". A set directory holds the sorted outputs DEFS, REFS and SYMS
// (SYMS only without --no-symbols; each with its ".list", store/sorted.h),
// the line store (LINES and LINES.index, store/lines.h), the tag database
// KDEFS and the manifest (store/manifest.h).
#pragma once

#include "korvex/store/lines.h"
#include "korvex/store/manifest.h"
#include "korvex/store/record.h"
#include "korvex/store/sorted.h"
#include "korvex/sys/io.h"

#include <string>
#include <string_view>
#include <vector>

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
// The set's sorted output OUTPUT.
sorted_file store_sorted(sorted_output output);
// The paths of the files indexed by rank, "./" and the path, as views of
// FILES mapped (no copy of each path: a query of one name needs few).
const std::vector<std::string_view> &store_paths();
// The path of the file of rank RANK, as store_paths has it, found without
// a view of every path when store_paths has not been asked for; a rank
// FILES does not have is damage.
std::string_view store_path(uint32_t rank);
// For the commands that read every record (cat, tags): the line store's
// whole table is checked against the manifest's digest when first read. A
// query checks only the entries of the files it reads, which costs nothing
// like hashing a table of every block of the tree.
void store_read_all();
// A record's image: its own, or its file's line from the line store
// (valid until the next).
std::string_view store_image(const sorted_entry &e);
// Appends a record's line as the parser wrote it.
void store_record_line(const sorted_entry &e, std::string &out);
// What replaces the leading "./" of a record's path so that the path is
// good from the directory BASE (absolute): "" when BASE is the tree's root,
// "../" for each level below it, else the root's own path and "/".
std::string store_path_prefix(const std::string &base);
// A record's path as seen from the prefix's directory.
void store_append_path(std::string &out, const std::string &prefix, std::string_view path);
