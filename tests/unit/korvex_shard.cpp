// korvex's shard sort and merge against a sort by the sorter's own order:
// shards in order and out of it, merges whole and cut into parts, sorted
// shards kept in memory or in files, a last line without its newline.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "korvex/store/shard.h"
#include "parser/kinds.h"
#include "tests/unit/korvex_records.h"

namespace {

using namespace korvex_test;

class KorvexShard : public ::testing::Test {
protected:
    void SetUp() override { sort_as_index(); }
};

// Sorted shards in files, and kept in memory (split into keys already):
// the same sort, merge and merge in parts.
class KorvexShardKept : public KorvexShard, public ::testing::WithParamInterface<size_t> {
protected:
    void SetUp() override
    {
        KorvexShard::SetUp();
        shard_set_memory(GetParam());
    }
    void TearDown() override { shard_set_memory(0); }
};
INSTANTIATE_TEST_SUITE_P(InFilesAndInMemory, KorvexShardKept, ::testing::Values(size_t{0}, size_t{1} << 30));

TEST_P(KorvexShardKept, ShardSortAndMerge)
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
        ASSERT_TRUE(sort_shard(in, out, records.size(), stop));
        EXPECT_NE(access(in.c_str(), F_OK), 0) << "the unsorted shard is removed";
        std::vector<std::string> want = records;
        sort_as_sorter(want);
        std::string text;
        for (const std::string &r : want)
            text += r + "\n";
        EXPECT_EQ(sorted_lines(out), text) << "shard " << shard;
        sorted_files.push_back(out);
    }
    sort_as_sorter(all);
    std::vector<std::string> merged;
    ASSERT_TRUE(shard_merge(
        sorted_files, [&](const record_keyed &r, const record_meta &) { merged.emplace_back(r.line); }, stop));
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
                sorted_files, [&](const record_keyed &r, const record_meta &) { pieces.emplace_back(r.line); }, stop,
                k > 0 ? &cuts[k - 1] : nullptr, k < cuts.size() ? &cuts[k] : nullptr));
            if (k > 0) {
                ASSERT_LT(before, pieces.size());
                EXPECT_EQ(pieces[before], cuts[k - 1]) << "part " << k << " of " << parts << " begins at its cut";
            }
        }
        EXPECT_EQ(pieces, all) << parts << " parts";
    }
    for (const std::string &f : sorted_files)
        shard_remove(f);
}

// Records longer than a cut keeps: cuts are their first bytes, and the
// parts between them still hold every record once, in order.
TEST_F(KorvexShard, CutsOfLongRecords)
{
    std::mt19937 rng(29);
    std::atomic<bool> stop{false};
    std::vector<std::string> all, sorted_files;
    for (int shard = 0; shard < 3; ++shard) {
        std::vector<std::string> records = random_records(rng, 30);
        for (std::string &r : records)
            r += std::string(SHARD_CUT_MAX + rng() % 3000, static_cast<char>('a' + rng() % 3));
        all.insert(all.end(), records.begin(), records.end());
        std::string in = write_file("korvex_shard.long." + std::to_string(shard), records);
        ASSERT_TRUE(sort_shard(in, in + ".sorted", records.size(), stop));
        sorted_files.push_back(in + ".sorted");
    }
    sort_as_sorter(all);
    for (size_t parts : {2, 5, 20}) {
        std::vector<std::string> cuts = shard_cuts(sorted_files, parts);
        EXPECT_GE(cuts.size(), 1u) << parts;
        std::vector<std::string> pieces;
        for (size_t k = 0; k <= cuts.size(); ++k) {
            if (k > 0) {
                EXPECT_LE(cuts[k - 1].size(), SHARD_CUT_MAX);
                if (k > 1) {
                    EXPECT_LT(record_compare(cuts[k - 2], cuts[k - 1]), 0) << "cuts in order";
                }
            }
            size_t before = pieces.size();
            ASSERT_TRUE(shard_merge(
                sorted_files, [&](const record_keyed &r, const record_meta &) { pieces.emplace_back(r.line); }, stop,
                k > 0 ? &cuts[k - 1] : nullptr, k < cuts.size() ? &cuts[k] : nullptr));
            for (size_t i = before; i < pieces.size(); ++i) {
                if (k > 0) {
                    EXPECT_GE(record_compare(pieces[i], cuts[k - 1]), 0) << "part " << k << " from its cut";
                }
                if (k < cuts.size()) {
                    EXPECT_LT(record_compare(pieces[i], cuts[k]), 0) << "part " << k << " before the next";
                }
            }
        }
        EXPECT_EQ(pieces, all) << parts << " parts";
    }
    for (const std::string &f : sorted_files)
        shard_remove(f);
}

// Sorted shards kept in memory: no file, the same merge as from files, and
// a shard past the budget goes to a file.
TEST_F(KorvexShard, ShardsInMemory)
{
    std::mt19937 rng(23);
    std::atomic<bool> stop{false};
    std::vector<std::string> kept, all;
    for (int shard = 0; shard < 3; ++shard) {
        std::vector<std::string> records = random_records(rng, 40);
        all.insert(all.end(), records.begin(), records.end());
        std::string in = write_file("korvex_order.mem." + std::to_string(shard), records);
        // Room for the first two only: the third finds the budget taken.
        shard_set_memory(shard < 2 ? size_t{1} << 30
                                   : shard_held_memory(kept[0])->held_bytes() +
                                         shard_held_memory(kept[1])->held_bytes() + 1);
        ASSERT_TRUE(sort_shard(in, in + ".sorted", records.size(), stop));
        kept.push_back(in + ".sorted");
    }
    EXPECT_NE(access(kept[0].c_str(), F_OK), 0) << "in memory, no file";
    EXPECT_NE(access(kept[1].c_str(), F_OK), 0) << "in memory, no file";
    EXPECT_EQ(access(kept[2].c_str(), F_OK), 0) << "past the budget, a file";
    sort_as_sorter(all);
    std::vector<std::string> merged;
    ASSERT_TRUE(shard_merge(
        kept, [&](const record_keyed &r, const record_meta &) { merged.emplace_back(r.line); }, stop));
    EXPECT_EQ(merged, all);
    ASSERT_TRUE(shard_move(kept[0], "korvex_order.mem.out"));
    EXPECT_GT(sorted_lines("korvex_order.mem.out").size(), 0u);
    EXPECT_EQ(shard_size(kept[0]), 0u) << "moved out of memory";
    for (const std::string &k : kept)
        shard_remove(k);
    EXPECT_NE(access(kept[2].c_str(), F_OK), 0);
    unlink("korvex_order.mem.out");
    shard_set_memory(0);
}

TEST_F(KorvexShard, LastLineWithoutNewline)
{
    std::atomic<bool> stop{false};
    {
        std::ofstream out("korvex_order.last", std::ios::binary);
        out << "b 1 ./x.c y\na 2 ./x.c y";
    }
    ASSERT_TRUE(sort_shard("korvex_order.last", "korvex_order.last.sorted", 2, stop));
    EXPECT_EQ(sorted_lines("korvex_order.last.sorted"), "a 2 ./x.c y\nb 1 ./x.c y\n");
    unlink("korvex_order.last.sorted");
}

}  // namespace

namespace {

// The metas that go with the records: a file's rank from the parser's
// counts, its kind taken out of the record under --kinds, an image that is
// not the file's line kept (own), a record not as the parser formats its
// parts kept whole (raw).
TEST_F(KorvexShard, RecordsWithTheirFiles)
{
    std::atomic<bool> stop{false};
    {
        std::ofstream out("korvex_shard.kinds", std::ios::binary);
        out << "f                   1 ./a.c            function int f(void)\n"
               "S                   2 ./a.c            struct struct S {\n"
               "g                   1 ./b.c            function int g(void) /* not the line */\n"
               "h i                 2 ./b.c            - odd\n";
    }
    std::vector<std::string_view> a_lines{"int f(void)", "struct S {"}, b_lines{"int g(void)", "x"};
    std::vector<shard_source> sources{{3, "./a.c", 2, &a_lines}, {7, "./b.c", 2, &b_lines}};
    ASSERT_TRUE(shard_sort("korvex_shard.kinds", "korvex_shard.kinds.sorted", sources, true, stop));
    shard_bytes b = shard_open("korvex_shard.kinds.sorted", false);
    shard_records r = shard_view(b);
    EXPECT_EQ(r.lines,
              "S                   2 ./a.c            struct S {\n"
              "f                   1 ./a.c            int f(void)\n"
              "g                   1 ./b.c            int g(void) /* not the line */\n"
              "h i                 2 ./b.c            - odd\n");
    ASSERT_EQ(r.count, 4u);
    struct want_meta {
        uint32_t rank;
        tag_kind kind;
        uint8_t flags;
    };
    const want_meta want[] = {
        {3, KIND_STRUCT, 0}, {3, KIND_FUNCTION, 0}, {7, KIND_FUNCTION, RECORD_OWN_IMAGE}, {7, KIND_NONE, RECORD_RAW}};
    for (size_t i = 0; i < r.count; ++i) {
        record_meta m = shard_meta_of(r, i);
        EXPECT_EQ(m.rank, want[i].rank) << i;
        EXPECT_EQ(m.kind, want[i].kind) << i;
        EXPECT_EQ(m.flags, want[i].flags) << i;
    }
    shard_remove("korvex_shard.kinds.sorted");
}

}  // namespace
