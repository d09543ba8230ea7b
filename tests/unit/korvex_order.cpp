// korvex's own order of records against the sorter's -k1,1 -k3,3 -k2,2n
// (line_compare itself), and korvex's shard sort and merge against a sort
// by line_compare: odd lines from a table, then many random ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "korvex/store/chunk.h"
#include "korvex/store/order.h"
#include "korvex/store/record.h"
#include "korvex/store/shard.h"
#include "sort/compare.h"
#include "sort/lines.h"
#include "tests/unit/sort_parse.h"

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

// The sorter's order of two lines (without their newlines).
int sorter_compare(const std::string &a, const std::string &b)
{
    std::string la = a + "\n", lb = b + "\n";
    lines_changed();
    line_rec ra{la.data(), static_cast<std::ptrdiff_t>(la.size()), nullptr, nullptr, 0};
    line_rec rb{lb.data(), static_cast<std::ptrdiff_t>(lb.size()), nullptr, nullptr, 0};
    cache_first_key(&ra);
    cache_first_key(&rb);
    return sign(line_compare(&ra, &rb));
}

class KorvexOrder : public ::testing::Test {
protected:
    void SetUp() override { sort_test::parse("-k1,1 -k3,3 -k2,2n"); }
};

const char *const ODD_LINES[] = {
    "foo                12 ./a.c             int foo;",
    "foo                12 ./a.c             int foo;\tx",
    "foo                12 ./a.c             int foo; x",
    "foo                12 ./a.c             int foo",
    "foo                 9 ./a.c             int foo;",
    "foo              1000 ./a.c             x",
    "foo               012 ./a.c             int foo;",
    "foo                -3 ./a.c             x",
    "foo               1.5 ./a.c             x",
    "foo                .5 ./a.c             x",
    "foo                12 ./a b.c           x",
    "foo                12 ./a\tb.c          x",
    "foo                12 ./a.c",
    "foo                12 ./a.c ",
    "foo                12",
    "foo 12",
    "foo",
    "foo ",
    "foo\t",
    " foo               12 ./a.c             x",
    "fo                 12 ./a.c             x",
    "foo_bar            12 ./a.c             x",
    "averyveryverylongname 3 ./dir/with/a/long/path.c x",
    "averyveryverylongname 3 ./dir/with/a/long/path.c\tx",
    "",
    " ",
    "\t",
    "foo                12 ./a.c             \x80",
    "foo                12 ./\x80.c             x",
};

TEST_F(KorvexOrder, OddLines)
{
    for (const char *a : ODD_LINES) {
        for (const char *b : ODD_LINES) {
            EXPECT_EQ(sign(record_compare(a, b)), sorter_compare(a, b)) << "'" << a << "' '" << b << "'";
        }
    }
}

TEST_F(KorvexOrder, NulBytesAndNumbers)
{
    const std::string lines[] = {
        std::string("a 1\0 x", 6), std::string("a 1 x\0", 6), std::string("a 12\0 x", 7),
        std::string("a\0 1 x", 6), std::string("a 1 x", 5),   std::string("a -0 x", 6),
        std::string("a 0 x", 5),   std::string("a -.0 x", 7), std::string("a 00.000 x", 10),
    };
    for (const std::string &a : lines)
        for (const std::string &b : lines)
            EXPECT_EQ(sign(record_compare(a, b)), sorter_compare(a, b));
}

// Lines made of the bytes that matter to the keys.
std::string random_line(std::mt19937 &rng)
{
    static const char BYTES[] = {' ', ' ', ' ', '\t', 'a', 'b', '0', '1', '9', '-', '.', '/', '\x01', '\x80'};
    std::uniform_int_distribution<size_t> length(0, 24), pick(0, sizeof BYTES - 1);
    std::string s;
    for (size_t n = length(rng); n > 0; --n)
        s += BYTES[pick(rng)];
    return s;
}

TEST_F(KorvexOrder, RandomLines)
{
    std::mt19937 rng(20);
    for (int i = 0; i < 200000; ++i) {
        std::string a = random_line(rng), b = random_line(rng);
        ASSERT_EQ(sign(record_compare(a, b)), sorter_compare(a, b)) << "'" << a << "' '" << b << "'";
    }
}

// Records as the parser writes them, from a few names, paths and lines, in
// the order of files (each file's records by line, with some out of order).
std::vector<std::string> random_records(std::mt19937 &rng, size_t files)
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
void sort_as_sorter(std::vector<std::string> &lines)
{
    std::stable_sort(lines.begin(), lines.end(),
                     [](const std::string &a, const std::string &b) { return sorter_compare(a, b) < 0; });
}

std::string write_file(const std::string &name, const std::vector<std::string> &lines)
{
    std::ofstream out(name, std::ios::binary);
    for (const std::string &l : lines)
        out << l << '\n';
    return name;
}

std::string read_file(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(KorvexOrder, ShardSortAndMerge)
{
    std::mt19937 rng(17);
    std::atomic<bool> stop{false};
    std::vector<std::string> all, sorted_files;
    for (int shard = 0; shard < 4; ++shard) {
        std::vector<std::string> records = random_records(rng, 60);
        if (shard == 3)
            std::shuffle(records.begin(), records.end(), rng);  // nothing in order
        all.insert(all.end(), records.begin(), records.end());
        std::string in = write_file("korvex_order." + std::to_string(shard), records);
        std::string out = in + ".sorted";
        std::vector<std::pair<std::string, long long>> paths;
        ASSERT_TRUE(shard_sort(in, out, stop, &paths));
        EXPECT_NE(access(in.c_str(), F_OK), 0) << "the unsorted shard is removed";
        std::vector<std::string> want = records;
        sort_as_sorter(want);
        std::string text;
        for (const std::string &r : want)
            text += r + "\n";
        EXPECT_EQ(read_file(out), text) << "shard " << shard;
        long long counted = 0;
        for (auto &[path, n] : paths)
            counted += n;
        EXPECT_EQ(counted, static_cast<long long>(records.size()));
        sorted_files.push_back(out);
    }
    sort_as_sorter(all);
    std::vector<std::string> merged;
    ASSERT_TRUE(shard_merge(
        sorted_files, [&](const record_keyed &r) { merged.emplace_back(r.line); }, stop));
    EXPECT_EQ(merged, all);
    // Cut into parts, merged one after the other: the same records, each
    // once. Records equal to a cut (one stands in several shards) all go to
    // the part it begins.
    for (size_t parts : {2, 3, 7, 50}) {
        std::vector<std::string> cuts = shard_cuts(sorted_files, parts);
        EXPECT_GE(cuts.size(), std::min<size_t>(parts - 1, 2)) << parts;
        EXPECT_LE(cuts.size(), parts - 1);
        std::vector<std::string> pieces;
        for (size_t k = 0; k <= cuts.size(); ++k) {
            size_t before = pieces.size();
            ASSERT_TRUE(shard_merge(
                sorted_files, [&](const record_keyed &r) { pieces.emplace_back(r.line); }, stop,
                k > 0 ? &cuts[k - 1] : nullptr, k < cuts.size() ? &cuts[k] : nullptr));
            if (k > 0) {
                ASSERT_LT(before, pieces.size());
                EXPECT_EQ(pieces[before], cuts[k - 1]) << "part " << k << " of " << parts << " begins at its cut";
            }
        }
        EXPECT_EQ(pieces, all) << parts << " parts";
    }
    for (const std::string &f : sorted_files)
        unlink(f.c_str());
}

// A sorted file taken chunk by chunk into another after some records of
// its own (the chunks joining the current one record by record, or linked
// whole) gives the chunks of one writer that was given every record.
TEST_F(KorvexOrder, ChunkTake)
{
    std::mt19937 rng(5);
    std::vector<std::string> head = random_records(rng, 3), tail = random_records(rng, 40);
    auto chunks_of = [](const std::string &dir) {
        std::string list = read_file(dir + "/" + CHUNK_LIST), text;
        for (size_t n = 0; access((dir + "/" + chunk_name(n)).c_str(), F_OK) == 0; ++n)
            text += read_file(dir + "/" + chunk_name(n));
        return std::make_pair(list, text);
    };
    for (size_t average : {64, 200, 1000}) {
        for (size_t lead = 0; lead < head.size(); lead += 7) {
            std::string base = "korvex_order.chunks." + std::to_string(average) + "." + std::to_string(lead);
            std::filesystem::remove_all(base);
            std::filesystem::create_directory(base);
            {
                chunk_writer w;
                chunk_begin(w, base + "/tail", average);
                for (const std::string &r : tail)
                    chunk_add(w, r);
                chunk_end(w);
            }
            {
                chunk_writer w;
                chunk_begin(w, base + "/one", average);
                for (size_t i = 0; i < lead; ++i)
                    chunk_add(w, head[i]);
                for (const std::string &r : tail)
                    chunk_add(w, r);
                chunk_end(w);
            }
            {
                chunk_writer w;
                chunk_begin(w, base + "/taken", average);
                for (size_t i = 0; i < lead; ++i)
                    chunk_add(w, head[i]);
                chunk_file f = chunk_open(base + "/tail");
                ASSERT_GT(f.sizes.size(), 2u);
                for (size_t c = 0; c < f.sizes.size(); ++c)
                    chunk_take(w, f, c);
                chunk_end(w);
            }
            EXPECT_EQ(chunks_of(base + "/taken"), chunks_of(base + "/one")) << average << " " << lead;
            std::filesystem::remove_all(base);
        }
    }
}

// Sorted shards kept in memory: no file, the same merge as from files, and
// a shard past the budget goes to a file.
TEST_F(KorvexOrder, ShardsInMemory)
{
    std::mt19937 rng(23);
    std::atomic<bool> stop{false};
    std::vector<std::string> kept, all;
    for (int shard = 0; shard < 3; ++shard) {
        std::vector<std::string> records = random_records(rng, 40);
        all.insert(all.end(), records.begin(), records.end());
        std::string in = write_file("korvex_order.mem." + std::to_string(shard), records);
        // Room for the first two only.
        shard_set_memory(shard == 0 ? 2 * read_file(in).size() + 4096 : shard_size(kept[0]) * 2 + 4096);
        ASSERT_TRUE(shard_sort(in, in + ".sorted", stop));
        kept.push_back(in + ".sorted");
    }
    EXPECT_NE(access(kept[0].c_str(), F_OK), 0) << "in memory, no file";
    EXPECT_NE(access(kept[1].c_str(), F_OK), 0) << "in memory, no file";
    EXPECT_EQ(access(kept[2].c_str(), F_OK), 0) << "past the budget, a file";
    sort_as_sorter(all);
    std::vector<std::string> merged;
    ASSERT_TRUE(shard_merge(
        kept, [&](const record_keyed &r) { merged.emplace_back(r.line); }, stop));
    EXPECT_EQ(merged, all);
    ASSERT_TRUE(shard_move(kept[0], "korvex_order.mem.out"));
    EXPECT_GT(read_file("korvex_order.mem.out").size(), 0u);
    EXPECT_EQ(shard_size(kept[0]), 0u) << "moved out of memory";
    for (const std::string &k : kept)
        shard_remove(k);
    EXPECT_NE(access(kept[2].c_str(), F_OK), 0);
    unlink("korvex_order.mem.out");
    shard_set_memory(0);
}

TEST_F(KorvexOrder, LastLineWithoutNewline)
{
    std::atomic<bool> stop{false};
    {
        std::ofstream out("korvex_order.last", std::ios::binary);
        out << "b 1 ./x.c y\na 2 ./x.c y";
    }
    ASSERT_TRUE(shard_sort("korvex_order.last", "korvex_order.last.sorted", stop));
    EXPECT_EQ(read_file("korvex_order.last.sorted"), "a 2 ./x.c y\nb 1 ./x.c y\n");
    unlink("korvex_order.last.sorted");
}

}  // namespace
