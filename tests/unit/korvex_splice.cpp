// korvex update's splice: the last index's sorted file, with the records of
// the files changed or removed replaced by the new records of the files
// tagged again, equals the sorted file written anew from every record,
// chunk for chunk, whether the old records are found under the new
// records' names or by a scan of every chunk; and it tells when the set of
// names changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "korvex/indexer/splice.h"
#include "korvex/store/chunk.h"
#include "korvex/store/order.h"

namespace {

using file_records = std::map<std::string, std::vector<std::string>>;  // by path

std::string read_file(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> records_of(std::mt19937 &rng, const std::string &path, int names)
{
    std::vector<std::string> records;
    char buf[200];
    int line = 1;
    for (int r = static_cast<int>(rng() % 12) + 1; r > 0; --r) {
        line += static_cast<int>(rng() % 4) + 1;
        std::snprintf(buf, sizeof buf, "%-16s %4d %-16s int x = %d;", ("n" + std::to_string(rng() % names)).c_str(),
                      line, path.c_str(), line);
        records.emplace_back(buf);
    }
    return records;
}

std::vector<std::string> all_sorted(const file_records &files)
{
    std::vector<std::string> all;
    for (const auto &[path, records] : files)
        all.insert(all.end(), records.begin(), records.end());
    std::stable_sort(all.begin(), all.end(),
                     [](const std::string &a, const std::string &b) { return record_compare(a, b) < 0; });
    return all;
}

void write_chunks(const std::string &dir, const std::vector<std::string> &records)
{
    std::filesystem::remove_all(dir);
    chunk_writer w;
    chunk_begin(w, dir, 256);
    for (const std::string &r : records)
        chunk_add(w, r);
    chunk_end(w);
}

std::string chunks_of(const std::string &dir)
{
    std::string text = read_file(dir + "/.chunks");
    for (size_t n = 0; std::filesystem::exists(dir + "/" + chunk_name(n)); ++n)
        text += "--\n" + read_file(dir + "/" + chunk_name(n));
    return text;
}

std::set<std::string> names_of(const std::vector<std::string> &records)
{
    std::set<std::string> names;
    for (const std::string &r : records)
        names.insert(r.substr(0, r.find(' ')));
    return names;
}

struct splice_case {
    const char *what;
    int changed, removed, added;
    bool blank_path;    // a path with a blank: found by a scan
    bool wrong_counts;  // the manifest's counts do not match: found by a scan
    int names;          // names drawn from (few: the set of names stays)
};

TEST(KorvexSplice, EqualsAFreshWrite)
{
    const splice_case cases[] = {
        {"one file changed", 1, 0, 0, false, false, 5},
        {"files changed, removed and added", 4, 2, 3, false, false, 40},
        {"a changed path with a blank", 2, 0, 0, true, false, 40},
        {"counts that do not match", 3, 1, 0, false, true, 40},
        {"many files changed", 20, 0, 0, false, false, 40},
    };
    for (const splice_case &c : cases) {
        std::mt19937 rng(static_cast<unsigned>(c.changed * 31 + c.removed * 7 + c.added));
        file_records old;
        for (int f = 0; f < 30; ++f)
            old["./src/f" + std::to_string(f) + ".c"] = records_of(rng, "./src/f" + std::to_string(f) + ".c", c.names);
        if (c.blank_path)
            old["./src/a b.c"] = records_of(rng, "./src/a b.c", c.names);
        std::filesystem::remove_all("korvex_splice.work");
        std::filesystem::create_directory("korvex_splice.work");
        write_chunks("korvex_splice.old", all_sorted(old));

        file_records now = old, tagged;
        std::vector<std::string> paths;
        for (const auto &[path, records] : old)
            paths.push_back(path);
        std::shuffle(paths.begin(), paths.end(), rng);
        if (c.blank_path)
            paths.insert(paths.begin(), "./src/a b.c");
        size_t at = 0;
        std::set<std::string> dropped;
        for (int i = 0; i < c.changed; ++i, ++at)
            dropped.insert(paths[at]), now[paths[at]] = tagged[paths[at]] = records_of(rng, paths[at], c.names);
        for (int i = 0; i < c.removed; ++i, ++at)
            dropped.insert(paths[at]), now.erase(paths[at]);
        for (int i = 0; i < c.added; ++i) {
            std::string path = "./new/g" + std::to_string(i) + ".c";
            now[path] = tagged[path] = records_of(rng, path, c.names);
        }
        std::ofstream("korvex_splice.work/DEFS", std::ios::binary) << [&] {
            std::string text;
            for (const std::string &r : all_sorted(tagged))
                text += r + "\n";
            return text;
        }();

        splice_plan plan;
        plan.dropped.insert(dropped.begin(), dropped.end());
        for (const std::string &path : dropped)
            plan.expected[OUTPUT_DEFS][path] = c.wrong_counts ? 0 : static_cast<long long>(old[path].size());
        if (c.blank_path)
            plan.shared_keys.push_back("./src/a");
        plan.known = [&old](std::string_view path) { return old.count(std::string(path)) > 0; };
        bool differ = false;
        splice_output(plan, OUTPUT_DEFS, "korvex_splice.old", 0, "korvex_splice.work", 256, &differ);

        write_chunks("korvex_splice.want", all_sorted(now));
        EXPECT_EQ(chunks_of("korvex_splice.work/DEFS"), chunks_of("korvex_splice.want")) << c.what;
        EXPECT_EQ(differ, names_of(all_sorted(old)) != names_of(all_sorted(now))) << c.what;
        EXPECT_FALSE(std::filesystem::exists("korvex_splice.work/DEFS.new")) << c.what;
    }
    for (const char *dir : {"korvex_splice.old", "korvex_splice.work", "korvex_splice.want"})
        std::filesystem::remove_all(dir);
}

}  // namespace
