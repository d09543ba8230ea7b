// The files an index takes: listed by git, by a walk of the tree or from a
// list the user gives, chosen by the parser's default suffixes and the
// --exclude globs, sorted, each once, and checked that they can be read.
#pragma once

#include "korvex/store/manifest.h"

#include <cstdint>
#include <string>
#include <vector>

struct file_selection {
    std::string tree;     // absolute
    std::string out_rel;  // the index directory relative to the tree, if inside it
    std::vector<std::string> excludes;
    bool gitignore = true;
    const char *files_from = nullptr;  // a list to take ("-": standard input)
};

struct file_list {
    std::vector<std::string> paths;      // relative to the tree, without "./"
    std::vector<manifest_stamp> stamps;  // of each, taken before they are parsed
    std::vector<bool> dropped;           // left out after all (a parser could not open them)
    size_t skipped = 0;                  // left out with a warning
};

// The suffixes of the parser's default language map, in its order, each
// once in lower case (a file's suffix is matched without regard to case).
void files_load_suffixes();
// The suffixes, as "no source files" lists them.
std::string files_suffix_text();
// Lists the files (warning about those left out) into LIST; ENV is that
// of git.
void files_list(const file_selection &selection, const std::vector<std::string> &env, file_list &list);
// The files of LIST still taken.
size_t files_taken(const file_list &list);
// The rank in FILES of each file of LIST (UINT32_MAX for those dropped), and
// the paths of FILES by rank, "./" and the path.
void files_ranks(const file_list &list, std::vector<uint32_t> &ranks, std::vector<std::string> &paths);
