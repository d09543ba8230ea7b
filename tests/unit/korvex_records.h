// What korvex's unit tests of records share: the sorter's own order of two
// lines, records as the parser writes them, and whole files.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "korvex/store/shard.h"
#include "sort/compare.h"
#include "sort/lines.h"
#include "tests/unit/sort_parse.h"

namespace korvex_test {

inline int sign(int v) { return (v > 0) - (v < 0); }

// The sorter's order of two lines (without their newlines).
inline int sorter_compare(const std::string &a, const std::string &b)
{
    std::string la = a + "\n", lb = b + "\n";
    lines_changed();
    line_rec ra{la.data(), static_cast<std::ptrdiff_t>(la.size()), nullptr, nullptr, 0};
    line_rec rb{lb.data(), static_cast<std::ptrdiff_t>(lb.size()), nullptr, nullptr, 0};
    cache_first_key(&ra);
    cache_first_key(&rb);
    return sign(line_compare(&ra, &rb));
}

// The sorter set up with the index's keys.
inline void sort_as_index() { sort_test::parse("-k1,1 -k3,3 -k2,2n"); }

// Records as the parser writes them, from a few names, paths and lines, in
// the order of files (each file's records by line, with some out of order).
inline std::vector<std::string> random_records(std::mt19937 &rng, size_t files)
{
    static const char *const NAMES[] = {"i", "size", "dev", "x", "list_add", "i ", "a\tb", "zz", "size_t"};
    std::vector<std::string> records;
    char buf[256];
    for (size_t f = 0; f < files; ++f) {
        std::string path = "./d" + std::to_string(f % 7) + (f % 5 == 0 ? "/a b" : "/f") + std::to_string(f) + ".c";
        int line = 1;
        for (int r = static_cast<int>(rng() % 40); r > 0; --r) {
            line += static_cast<int>(rng() % 3);
            int shown = rng() % 10 == 0 ? line - static_cast<int>(rng() % 5) : line;
            std::snprintf(buf, sizeof buf, "%-16s %4d %-16s %s", NAMES[rng() % 9], shown, path.c_str(),
                          rng() % 2 ? "text" : "text\tmore");
            records.push_back(buf);
        }
    }
    return records;
}

// Lines in the sorter's order, equal ones as they came.
inline void sort_as_sorter(std::vector<std::string> &lines)
{
    std::stable_sort(lines.begin(), lines.end(),
                     [](const std::string &a, const std::string &b) { return sorter_compare(a, b) < 0; });
}

inline std::string write_file(const std::string &name, const std::vector<std::string> &lines)
{
    std::ofstream out(name, std::ios::binary);
    for (const std::string &l : lines)
        out << l << '\n';
    return name;
}

inline std::string read_file(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sorts the shard IN (COUNT records of one file whose path no record has,
// so each is kept whole) into OUT.
inline bool sort_shard(const std::string &in, const std::string &out, size_t count, const std::atomic<bool> &stop)
{
    std::vector<shard_source> sources{{0, "./none", static_cast<long long>(count), nullptr}};
    return shard_sort(in, out, sources, false, stop);
}

// The lines of the sorted shard PATH, in memory or in its file.
inline std::string sorted_lines(const std::string &path)
{
    shard_bytes b = shard_open(path, false);
    return std::string(shard_view(b).lines);
}

}  // namespace korvex_test
