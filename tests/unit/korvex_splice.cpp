// korvex update's splice: the last index's sorted output, with the records
// of the files changed or removed replaced by the new records of the files
// tagged again and files added or removed (ranks moved), equals the sorted
// output written anew from every record, whether the old records are found
// under the new records' names or by a scan of every chunk; and it tells
// when the set of names changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "korvex/indexer/splice.h"
#include "korvex/store/order.h"
#include "korvex/store/sorted.h"
#include "tests/unit/korvex_records.h"

namespace {

using korvex_test::read_file;

using file_records = std::map<std::string, std::vector<std::string>>;  // by path

std::vector<std::string> records_of(std::mt19937 &rng, const std::string &path, int names)
{
    std::vector<std::string> records;
    int line = 1;
    for (int r = static_cast<int>(rng() % 12) + 1; r > 0; --r) {
        line += static_cast<int>(rng() % 4) + 1;
        std::string record;
        record_head(record, "n" + std::to_string(rng() % static_cast<unsigned>(names)), line, path);
        records.push_back(record + "int x = " + std::to_string(line) + ";");
    }
    return records;
}

// Every record of FILES with its file's rank among PATHS, sorted.
std::vector<std::pair<std::string, record_meta>> all_sorted(const file_records &files, const sorted_paths &paths)
{
    std::vector<std::pair<std::string, record_meta>> all;
    for (const auto &[path, records] : files) {
        auto rank = static_cast<uint32_t>(std::find(paths.begin(), paths.end(), path) - paths.begin());
        for (const std::string &r : records)
            all.push_back({r, record_meta{rank, 0, RECORD_OWN_IMAGE}});
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const auto &a, const auto &b) { return record_compare(a.first, b.first) < 0; });
    return all;
}

sorted_paths paths_of(const file_records &files)
{
    sorted_paths paths;
    for (const auto &[path, records] : files)
        paths.push_back(path);
    return paths;
}

void write_sorted(const std::string &path, const file_records &files, const sorted_paths &paths)
{
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".list");
    sorted_writer w;
    sorted_begin(w, path, 256, paths);
    for (const auto &[line, meta] : all_sorted(files, paths))
        sorted_add(w, line, meta);
    sorted_end(w);
}

// The records of the files tagged again as a sorted shard (count, metas,
// lines), as the merge of an update writes it.
void write_added(const std::string &path, const file_records &tagged, const sorted_paths &paths)
{
    std::string metas, lines;
    auto all = all_sorted(tagged, paths);
    for (const auto &[line, meta] : all) {
        char m[8] = {};
        std::memcpy(m, &meta.rank, 4);
        m[5] = static_cast<char>(meta.flags);
        metas.append(m, 8);
        lines += line + "\n";
    }
    uint64_t n = all.size();
    std::string blob(reinterpret_cast<const char *>(&n), 8);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(blob.data(), 1, blob.size(), f);
    std::fwrite(metas.data(), 1, metas.size(), f);
    std::fwrite(lines.data(), 1, lines.size(), f);
    std::fclose(f);
}

std::set<std::string> names_of(const file_records &files)
{
    std::set<std::string> names;
    for (const auto &[path, records] : files)
        for (const std::string &r : records)
            names.insert(r.substr(0, r.find(' ')));
    return names;
}

struct splice_case {
    const char *what;
    int changed, removed, added;
    bool wrong_counts;  // the manifest's counts do not match: found by a scan
    int names;          // names drawn from (few: the set of names stays)
};

TEST(KorvexSplice, EqualsAFreshWrite)
{
    const splice_case cases[] = {
        {"one file changed", 1, 0, 0, false, 5},
        {"files changed, removed and added", 4, 2, 3, false, 40},
        {"counts that do not match", 3, 1, 0, true, 40},
        {"many files changed", 20, 0, 0, false, 40},
    };
    for (const splice_case &c : cases) {
        std::mt19937 rng(static_cast<unsigned>(c.changed * 31 + c.removed * 7 + c.added));
        file_records old;
        for (int f = 0; f < 30; ++f)
            old["./src/f" + std::to_string(100 + f) + ".c"] =
                records_of(rng, "./src/f" + std::to_string(100 + f) + ".c", c.names);
        sorted_paths old_paths = paths_of(old);
        write_sorted("korvex_splice.old", old, old_paths);

        file_records now = old, tagged;
        std::vector<std::string> shuffled = old_paths;
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        size_t at = 0;
        std::set<std::string> dropped;
        for (int i = 0; i < c.changed; ++i, ++at)
            dropped.insert(shuffled[at]),
                now[shuffled[at]] = tagged[shuffled[at]] = records_of(rng, shuffled[at], c.names);
        for (int i = 0; i < c.removed; ++i, ++at)
            dropped.insert(shuffled[at]), now.erase(shuffled[at]);
        for (int i = 0; i < c.added; ++i) {
            std::string path = "./src/f" + std::to_string(110 + i) + "a.c";
            now[path] = tagged[path] = records_of(rng, path, c.names);
        }
        sorted_paths new_paths = paths_of(now);
        std::filesystem::remove_all("korvex_splice.work");
        std::filesystem::create_directory("korvex_splice.work");
        write_added("korvex_splice.work/DEFS", tagged, new_paths);

        splice_plan plan;
        for (const std::string &path : old_paths) {
            plan.dropped.push_back(dropped.count(path) > 0);
            auto n = std::find(new_paths.begin(), new_paths.end(), path);
            plan.remap.push_back(n == new_paths.end() ? UINT32_MAX : static_cast<uint32_t>(n - new_paths.begin()));
            output_counts counts{};
            counts[OUTPUT_DEFS] = c.wrong_counts ? 0 : static_cast<long long>(old[path].size());
            plan.records.push_back(counts);
        }
        plan.old_paths = &old_paths;
        plan.new_paths = &new_paths;
        bool differ = false;
        splice_output(plan, OUTPUT_DEFS, "korvex_splice.old", 0, "korvex_splice.work", 256, &differ);

        write_sorted("korvex_splice.want", now, new_paths);
        EXPECT_EQ(read_file("korvex_splice.work/DEFS"), read_file("korvex_splice.want")) << c.what;
        EXPECT_EQ(read_file("korvex_splice.work/DEFS.list"), read_file("korvex_splice.want.list")) << c.what;
        EXPECT_EQ(differ, names_of(old) != names_of(now)) << c.what;
        EXPECT_FALSE(std::filesystem::exists("korvex_splice.work/DEFS.new")) << c.what;
    }
    for (const char *f :
         {"korvex_splice.old", "korvex_splice.old.list", "korvex_splice.want", "korvex_splice.want.list"})
        std::filesystem::remove(f);
    std::filesystem::remove_all("korvex_splice.work");
}

}  // namespace
