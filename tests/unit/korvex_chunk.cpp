// Sorted files in chunks: the chunks' concatenation is the records, the
// list describes each chunk, a chunk ends where its records say (so an
// edit in one place changes only the chunks around it), no chunk grows
// past eight times the average but for one long record, and a chunk taken
// whole from another file is linked.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "korvex/store/chunk.h"
#include "korvex/store/order.h"
#include "tests/unit/korvex_records.h"

namespace {

using korvex_test::random_records;
using korvex_test::read_file;

// Sorted records of a few thousand names, each with a few lines.
std::vector<std::string> sorted_records(std::mt19937 &rng, size_t count)
{
    // Each name is used by about three records (i / 3). The trailing text is 0 to 59 bytes cut
    // from the literal by %.*s, so record lengths vary.
    std::vector<std::string> records;
    char buf[160];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, "name_%05zu %4u ./dir/file%02u.c     %.*s", i / 3,
                      static_cast<unsigned>(rng() % 9000) + 1, static_cast<unsigned>(rng() % 40),
                      static_cast<int>(rng() % 60), "    return some_call(argument, other) + more_text;     ");
        records.push_back(buf);
    }
    // Records are ordered by record_compare rather than by std::string's operator<, so the writer
    // gets them in the order it relies on.
    std::sort(records.begin(), records.end(),
              [](const std::string &a, const std::string &b) { return record_compare(a, b) < 0; });
    return records;
}

// Writes all records through one writer and finishes it when the block ends. It then reads chunk
// files 0, 1, 2 and so on until the first name that does not exist.
std::vector<std::string> write_chunks(const std::string &dir, const std::vector<std::string> &records, size_t average)
{
    // Cleared first, so chunk files left by an earlier, longer write are not read as part of this
    // one.
    std::filesystem::remove_all(dir);
    {
        chunk_writer w;
        chunk_begin(w, dir, average);
        for (const std::string &r : records)
            chunk_add(w, r);
        chunk_end(w);
    }
    std::vector<std::string> chunks;
    for (size_t n = 0; std::filesystem::exists(dir + "/" + chunk_name(n)); ++n)
        chunks.push_back(read_file(dir + "/" + chunk_name(n)));
    return chunks;
}

TEST(KorvexChunk, ListAndContents)
{
    std::mt19937 rng(1);
    std::vector<std::string> records = sorted_records(rng, 3000);
    for (size_t average : {64, 1024, 16384}) {
        std::vector<std::string> chunks = write_chunks("korvex_chunk.list", records, average);
        std::string all, want;
        for (const std::string &c : chunks)
            all += c;
        for (const std::string &r : records)
            want += r + "\n";
        // The concatenated chunks must equal every record followed by a newline, in order.
        EXPECT_EQ(all, want) << average;
        chunk_file f = chunk_open("korvex_chunk.list");
        ASSERT_TRUE(f.present);
        ASSERT_EQ(f.sizes.size(), chunks.size());
        for (size_t n = 0; n < chunks.size(); ++n) {
            EXPECT_EQ(f.sizes[n], chunks[n].size());
            // The record count in the list must equal the number of newlines in the chunk.
            EXPECT_EQ(f.records[n], std::count(chunks[n].begin(), chunks[n].end(), '\n'));
            // The first record is compared together with its newline, so a stored prefix of the
            // real first record cannot pass.
            EXPECT_EQ(f.firsts[n] + "\n", chunks[n].substr(0, f.firsts[n].size() + 1));
            // The eight-times-average cap holds here, because no record is near 8 times 64 bytes.
            EXPECT_LE(chunks[n].size(), 8 * average) << "chunk " << n;
            EXPECT_EQ(chunk_data(f, n), chunks[n]);
        }
        // Chunks average the average size, whatever the records' lengths.
        double mean = static_cast<double>(want.size()) / static_cast<double>(chunks.size());
        // The mean is checked only from 1024 up. At 64, a single record can already be longer than
        // the average, so chunks cannot be made that small.
        if (average >= 1024) {
            EXPECT_GT(mean, 0.5 * static_cast<double>(average)) << average;
            EXPECT_LT(mean, 2.0 * static_cast<double>(average)) << average;
        }
    }
    std::filesystem::remove_all("korvex_chunk.list");
}

TEST(KorvexChunk, AnEditChangesOnlyTheChunksAroundIt)
{
    std::mt19937 rng(2);
    std::vector<std::string> records = sorted_records(rng, 20000);
    std::vector<std::string> before = write_chunks("korvex_chunk.edit", records, 1024);
    // More than 100 chunks, so that "at most three changed" is a small share of the file.
    ASSERT_GT(before.size(), 100u);
    // Each edit is tried at the first record, a third of the way in, the middle and the last
    // record, both as an insert and as a removal.
    for (size_t at : {size_t{0}, records.size() / 3, records.size() / 2, records.size() - 1}) {
        for (bool insert : {true, false}) {
            std::vector<std::string> edited = records;
            if (insert)
                edited.insert(edited.begin() + static_cast<ptrdiff_t>(at), edited[at] + " inserted");
            else
                edited.erase(edited.begin() + static_cast<ptrdiff_t>(at));
            std::vector<std::string> after = write_chunks("korvex_chunk.edit", edited, 1024);
            // head counts equal chunks from the front and tail counts equal chunks from the back.
            // What lies between them is the changed region, which may be at most three chunks on
            // either side.
            size_t head = 0, tail = 0;
            while (head < std::min(before.size(), after.size()) && before[head] == after[head])
                ++head;
            // The limit of min minus head keeps tail from counting chunks that head already
            // matched.
            while (tail < std::min(before.size(), after.size()) - head &&
                   before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
                ++tail;
            EXPECT_LE(before.size() - head - tail, 3u) << "record " << at << (insert ? " inserted" : " removed");
            EXPECT_LE(after.size() - head - tail, 3u) << "record " << at << (insert ? " inserted" : " removed");
        }
    }
    std::filesystem::remove_all("korvex_chunk.edit");
}

TEST(KorvexChunk, LongRecordsAndTakenChunks)
{
    std::mt19937 rng(3);
    std::vector<std::string> records = sorted_records(rng, 400);
    // 5000 bytes is more than 8 times 256, which is 2048.
    records[200] += std::string(5000, 'x');  // a record longer than eight averages: a chunk of its own
    std::vector<std::string> chunks = write_chunks("korvex_chunk.long", records, 256);
    size_t alone = 0;
    for (const std::string &c : chunks) {
        // Any chunk over the cap must hold exactly one record.
        if (c.size() > 8 * 256) {
            EXPECT_EQ(std::count(c.begin(), c.end(), '\n'), 1) << "only the long record";
            ++alone;
        }
    }
    EXPECT_EQ(alone, 1u);
    // A copy made of the first file's chunks taken whole: the same chunks,
    // as hard links.
    std::filesystem::remove_all("korvex_chunk.taken");
    {
        chunk_file from = chunk_open("korvex_chunk.long");
        chunk_writer w;
        chunk_begin(w, "korvex_chunk.taken", 256);
        // Every chunk of the source is taken whole. No record is added one at a time.
        for (size_t c = 0; c < from.sizes.size(); ++c)
            chunk_take(w, from, c);
        chunk_end(w);
    }
    // Taking every chunk whole must reproduce the source's chunk list byte for byte.
    EXPECT_EQ(read_file("korvex_chunk.taken/.chunks"), read_file("korvex_chunk.long/.chunks"));
    struct stat a, b;
    // Chunk 3 is compared by inode. An equal st_ino in both directories means the chunk was
    // hard-linked.
    ASSERT_EQ(stat("korvex_chunk.long/00000003", &a), 0);
    ASSERT_EQ(stat("korvex_chunk.taken/00000003", &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino) << "linked, not copied";
    std::filesystem::remove_all("korvex_chunk.long");
    std::filesystem::remove_all("korvex_chunk.taken");
}

// A sorted file taken chunk by chunk into another after some records of
// its own (the chunks joining the current one record by record, or linked
// whole) gives the chunks of one writer that was given every record.
TEST(KorvexChunk, TakenAfterRecordsOfItsOwn)
{
    std::mt19937 rng(5);
    std::vector<std::string> head = random_records(rng, 3), tail = random_records(rng, 40);
    // Returns the list file together with all chunk bytes concatenated, so the comparison needs
    // both the chunk descriptions and the contents to match.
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
                // The reference: one writer given the lead records and then every tail record one
                // at a time.
                chunk_writer w;
                chunk_begin(w, base + "/one", average);
                for (size_t i = 0; i < lead; ++i)
                    chunk_add(w, head[i]);
                for (const std::string &r : tail)
                    chunk_add(w, r);
                chunk_end(w);
            }
            {
                // The same lead records, then every chunk of the tail file taken. Its list and
                // bytes must equal the reference's.
                chunk_writer w;
                chunk_begin(w, base + "/taken", average);
                for (size_t i = 0; i < lead; ++i)
                    chunk_add(w, head[i]);
                chunk_file f = chunk_open(base + "/tail");
                // More than two chunks, so taking crosses chunk boundaries.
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

}  // namespace
