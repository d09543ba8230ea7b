// The index's sorted outputs: records written by their parts and read back
// the same (ranks, kinds, own images, raw records), chunk ends that depend
// on the records' heads only (an edit in one place changes the chunks
// around it; files added or removed only recode ranks), chunks taken whole
// from another output giving what writing every record gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "korvex/store/order.h"
#include "korvex/store/sorted.h"
#include "tests/unit/korvex_records.h"

namespace {

using korvex_test::read_file;

struct test_record {
    std::string line;
    record_meta meta;
};

// Paths by rank, and sorted records of them: most as the parser formats
// them, some with an image of their own, a few raw.
sorted_paths test_paths(size_t files)
{
    sorted_paths paths;
    for (size_t f = 0; f < files; ++f)
        paths.push_back("./dir/file" + std::to_string(1000 + f) + ".c");
    return paths;
}

std::vector<test_record> test_records(std::mt19937 &rng, const sorted_paths &paths, size_t count)
{
    std::vector<test_record> records;
    for (size_t i = 0; i < count; ++i) {
        test_record r;
        r.meta.rank = static_cast<uint32_t>(rng() % paths.size());
        r.meta.kind = static_cast<uint8_t>(rng() % 5);
        std::string name = "name_" + std::to_string(rng() % (count / 3 + 1));
        record_head(r.line, name, static_cast<long>(rng() % 5000 + 1), paths[r.meta.rank]);
        if (rng() % 10 == 0) {
            r.meta.flags = RECORD_OWN_IMAGE;
            r.line += "own image " + std::to_string(i);
        } else if (rng() % 50 == 0) {
            r.meta.flags = RECORD_RAW;
            r.line = name + " raw " + std::to_string(i);
        }
        records.push_back(r);
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const test_record &a, const test_record &b) { return record_compare(a.line, b.line) < 0; });
    return records;
}

void write_sorted(const std::string &path, const std::vector<test_record> &records, const sorted_paths &paths,
                  size_t average)
{
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".list");
    sorted_writer w;
    sorted_begin(w, path, average, paths);
    for (const test_record &r : records)
        sorted_add(w, r.line, r.meta);
    sorted_end(w);
}

// Each chunk's compressed bytes.
std::vector<std::string> chunks_of(const std::string &path)
{
    sorted_file f = sorted_open(path);
    std::vector<std::string> chunks;
    for (size_t n = 0; n < f.chunks; ++n) {
        std::string text;
        for (const sorted_entry &entry : sorted_chunk(f, n))
            text += std::string(entry.name) + " " + std::to_string(entry.line) + " " + std::to_string(entry.meta.rank) +
                    "\n";
        chunks.push_back(text);
    }
    return chunks;
}

TEST(KorvexSorted, RecordsReadBackByTheirParts)
{
    std::mt19937 rng(1);
    sorted_paths paths = test_paths(50);
    std::vector<test_record> records = test_records(rng, paths, 5000);
    for (size_t average : {size_t{64}, size_t{4096}, SORTED_AVERAGE}) {
        write_sorted("korvex_sorted.a", records, paths, average);
        sorted_file f = sorted_open("korvex_sorted.a");
        ASSERT_TRUE(f.present);
        EXPECT_EQ(f.records, static_cast<long long>(records.size()));
        size_t i = 0;
        for (size_t n = 0; n < f.chunks; ++n) {
            std::string first;
            for (const sorted_entry &e : sorted_chunk(f, n)) {
                ASSERT_LT(i, records.size());
                const test_record &r = records[i++];
                std::string line;
                sorted_head(line, e, paths);
                if (e.meta.flags & RECORD_OWN_IMAGE)
                    line += e.text;
                if (!(e.meta.flags & RECORD_RAW) && !(e.meta.flags & RECORD_OWN_IMAGE))
                    line += r.line.substr(line.size());  // the image the line store has
                EXPECT_EQ(line, r.line) << i;
                EXPECT_EQ(e.meta.rank, r.meta.rank) << i;
                EXPECT_EQ(e.meta.kind, r.meta.kind) << i;
                EXPECT_EQ(e.meta.flags, r.meta.flags) << i;
                if (first.empty())
                    sorted_head(first, e, paths);
            }
            EXPECT_EQ(sorted_first(f, n), first) << n;
        }
        EXPECT_EQ(i, records.size());
        if (average == 64) {
            EXPECT_GT(f.chunks, 100u);
        }
        // Every name found by binary search, then read on.
        for (size_t k = 0; k < records.size(); k += 97) {
            std::string_view name = record_name(records[k].line);
            sorted_pos pos = sorted_lower_bound(f, name);
            sorted_entry e;
            ASSERT_TRUE(sorted_next(f, pos, e));
            EXPECT_EQ(e.name, name);
        }
    }
    std::filesystem::remove("korvex_sorted.a");
    std::filesystem::remove("korvex_sorted.a.list");
}

TEST(KorvexSorted, AnEditChangesOnlyTheChunksAroundIt)
{
    std::mt19937 rng(2);
    sorted_paths paths = test_paths(40);
    std::vector<test_record> records = test_records(rng, paths, 20000);
    write_sorted("korvex_sorted.e", records, paths, 2048);
    std::vector<std::string> before = chunks_of("korvex_sorted.e");
    ASSERT_GT(before.size(), 100u);
    for (size_t at : {size_t{0}, records.size() / 3, records.size() - 1}) {
        for (bool insert : {true, false}) {
            std::vector<test_record> edited = records;
            if (insert)
                edited.insert(edited.begin() + static_cast<ptrdiff_t>(at), edited[at]);
            else
                edited.erase(edited.begin() + static_cast<ptrdiff_t>(at));
            write_sorted("korvex_sorted.e", edited, paths, 2048);
            std::vector<std::string> after = chunks_of("korvex_sorted.e");
            size_t head = 0, tail = 0;
            while (head < std::min(before.size(), after.size()) && before[head] == after[head])
                ++head;
            while (tail < std::min(before.size(), after.size()) - head &&
                   before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
                ++tail;
            EXPECT_LE(before.size() - head - tail, 3u) << at << (insert ? " inserted" : " removed");
            EXPECT_LE(after.size() - head - tail, 3u) << at << (insert ? " inserted" : " removed");
        }
    }
    write_sorted("korvex_sorted.e", records, paths, 2048);
    std::filesystem::remove("korvex_sorted.e");
    std::filesystem::remove("korvex_sorted.e.list");
}

// Chunks taken whole, with files added or removed before some of them:
// the output of writing every record, remapped, anew; the chunks before
// the first file that moved are the same bytes.
TEST(KorvexSorted, ChunksTakenWholeWithRanksRemapped)
{
    std::mt19937 rng(3);
    sorted_paths old_paths = test_paths(60);
    std::vector<test_record> records = test_records(rng, old_paths, 8000);
    write_sorted("korvex_sorted.old", records, old_paths, 1024);
    // File 20 removed, a file added after file 40: ranks from 21 on move.
    std::vector<uint32_t> remap(old_paths.size());
    sorted_paths new_paths;
    for (uint32_t r = 0; r < old_paths.size(); ++r) {
        remap[r] = r == 20 ? UINT32_MAX : static_cast<uint32_t>(new_paths.size());
        if (r != 20)
            new_paths.push_back(old_paths[r]);
        if (r == 40)
            new_paths.push_back("./dir/file1040a.c");
    }
    std::vector<test_record> kept;
    for (test_record r : records) {
        if (r.meta.rank == 20)
            continue;
        r.meta.rank = remap[r.meta.rank];
        kept.push_back(r);
    }
    write_sorted("korvex_sorted.want", kept, new_paths, 1024);
    // The old chunks without file 20's records: taken whole where they had
    // none, record by record where they had.
    sorted_file old = sorted_open("korvex_sorted.old");
    std::filesystem::remove("korvex_sorted.got");
    std::filesystem::remove("korvex_sorted.got.list");
    {
        sorted_writer w;
        sorted_begin(w, "korvex_sorted.got", 1024, new_paths);
        for (size_t n = 0; n < old.chunks; ++n) {
            const std::vector<sorted_entry> &entries = sorted_chunk(old, n);
            bool has =
                std::any_of(entries.begin(), entries.end(), [](const sorted_entry &e) { return e.meta.rank == 20; });
            if (!has) {
                sorted_take(w, old, n, &remap);
                continue;
            }
            std::vector<sorted_entry> copy = entries;
            for (sorted_entry e : copy) {
                if (e.meta.rank == 20)
                    continue;
                e.meta.rank = remap[e.meta.rank];
                sorted_add_entry(w, e);
            }
        }
        sorted_end(w);
    }
    EXPECT_EQ(read_file("korvex_sorted.got"), read_file("korvex_sorted.want"));
    EXPECT_EQ(read_file("korvex_sorted.got.list"), read_file("korvex_sorted.want.list"));
    for (const char *f : {"korvex_sorted.old", "korvex_sorted.want", "korvex_sorted.got"}) {
        std::filesystem::remove(f);
        std::filesystem::remove(std::string(f) + ".list");
    }
}

}  // namespace

// A chunk whose record names a kind this korvex does not know is damaged,
// not a kind read out of the table's range.
TEST(KorvexSorted, AnUnknownKindIsDamage)
{
    sorted_paths paths = test_paths(1);
    std::string line;
    record_head(line, "name", 1, paths[0]);
    write_sorted("korvex_sorted.k", {{line, record_meta{0, 31, 0}}}, paths, SORTED_AVERAGE);
    sorted_file f = sorted_open("korvex_sorted.k");
    ASSERT_EQ(f.chunks, 1u);
    EXPECT_EXIT(sorted_chunk(f, 0), testing::ExitedWithCode(1), "korvex_sorted.k' is damaged");
    std::filesystem::remove("korvex_sorted.k");
    std::filesystem::remove("korvex_sorted.k.list");
}

// The head of a record as the parser formats it: the name and the path
// padded to 16 bytes, the line number as " %4ld ".
TEST(KorvexSorted, RecordHeadsAsTheParserFormatsThem)
{
    const long numbers[] = {0, 1, 9, 10, 999, 1000, 9999, 10000, 123456789, -1, -12345, LONG_MAX, LONG_MIN};
    for (long n : numbers) {
        for (std::string name : {"x", "a_name_of_16_by_", "a_name_longer_than_sixteen"}) {
            char want[128];
            std::snprintf(want, sizeof want, "%-16s %4ld %-16s ", name.c_str(), n, "./a.c");
            std::string got;
            record_head(got, name, n, "./a.c");
            EXPECT_EQ(got, want) << n << " " << name;
        }
    }
}

// A record's name (up to the first blank or tab) and line number (the
// digits after the blanks that follow the name, up to 18 of them, and a
// blank after them), or -1 when the line has none.
TEST(KorvexSorted, RecordNameAndNumber)
{
    struct field_case {
        const char *line;
        const char *name;
        long number;
    };
    const field_case cases[] = {
        {"main               12 ./a.c             int main()", "main", 12},
        {"x 7 p t", "x", 7},
        {"x 0012 p", "x", 12},
        {"x 12 ", "x", 12},
        {"x 123456789012345678 p", "x", 123456789012345678},
        {"x 1234567890123456789 p", "x", -1},
        {"x 12", "x", -1},
        {"x 12\tp", "x", -1},
        {"x\t12 p", "x", -1},
        {"x -3 p", "x", -1},
        {"x  p", "x", -1},
        {" 12 p", "", -1},
        {"name", "name", -1},
        {"name ", "name", -1},
        {"", "", -1},
    };
    for (const field_case &c : cases) {
        EXPECT_EQ(record_name(c.line), c.name) << c.line;
        EXPECT_EQ(record_number(c.line), c.number) << c.line;
    }
}
