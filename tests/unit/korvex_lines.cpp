// The line store: every line of every file comes back as the parser's line
// image (carriage return before a newline dropped, other bytes kept), blocks
// hold whole lines, a store made with blocks copied from an older one is
// byte for byte the one made by compressing every file, and a damaged table
// or block is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "korvex/store/lines.h"
#include "tests/unit/korvex_records.h"

namespace {

using namespace std::string_literals;
using korvex_test::read_file;

struct text_case {
    const char *what;
    std::string text;
    std::vector<std::string> lines;
};

// Lines of LENGTH bytes each ("l1-xxx", "l2-xxx", ...), and their text with
// END after each.
text_case generated(const char *what, size_t count, size_t length, const std::string &end)
{
    text_case c{what, "", {}};
    for (size_t i = 1; i <= count; ++i) {
        std::string line = "l" + std::to_string(i) + "-";
        line.resize(std::max(length, line.size()), static_cast<char>('a' + i % 26));
        c.text += line + end;
        c.lines.push_back(line);
    }
    return c;
}

std::vector<text_case> cases()
{
    std::vector<text_case> t = {
        {"empty file", "", {}},
        {"one line without newline", "abc", {"abc"}},
        {"one line", "a\n", {"a"}},
        {"one empty line", "\n", {""}},
        {"empty lines", "\n\nx\n\n", {"", "", "x", ""}},
        {"CRLF lines", "a\r\nbb\r\n\r\nc", {"a", "bb", "", "c"}},
        {"lone CR inside a line", "a\rb\nc\r\r\n", {"a\rb", "c\r"}},
        {"CR at the end without newline", "a\nb\r", {"a", "b\r"}},
        {"NUL bytes", "\0a\0\n\0\n"s, {"\0a\0"s, "\0"s}},
        {"blank and tab", "  \t x \n\t", {"  \t x ", "\t"}},
    };
    text_case lone = {"a line longer than a block", "", {"short", std::string(3 * LINES_BLOCK + 7, 'x'), "after"}};
    lone.text = lone.lines[0] + "\n" + lone.lines[1] + "\r\n" + lone.lines[2];
    t.push_back(lone);
    text_case exact = {"lines filling a block exactly", "", {}};
    for (int i = 0; i < 3; ++i)
        exact.lines.push_back(std::string(LINES_BLOCK - 1, static_cast<char>('p' + i)));
    for (const std::string &l : exact.lines)
        exact.text += l + "\n";
    t.push_back(exact);
    t.push_back(generated("many lines across blocks", 5000, 37, "\n"));
    t.push_back(generated("many CRLF lines", 3000, 90, "\r\n"));
    t.push_back(generated("lines near the block size", 40, LINES_BLOCK - 3, "\n"));
    // Bytes that do not compress, so that the file's blocks are too many to
    // be read at once.
    text_case noise = {"lines of random bytes", "", {}};
    std::mt19937 rng(3);
    for (int i = 0; i < 2000; ++i) {
        std::string line;
        for (size_t n = rng() % 120; n > 0; --n)
            line += static_cast<char>(rng() % 256);
        std::replace(line.begin(), line.end(), '\n', 'n');
        std::replace(line.begin(), line.end(), '\r', 'r');
        noise.lines.push_back(line);
        noise.text += line + "\n";
    }
    t.push_back(noise);
    return t;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &l : lines)
        out += l + "\n";
    return out;
}

std::string fresh_dir(const std::string &name)
{
    std::filesystem::remove_all(name);
    std::filesystem::create_directory(name);
    return name;
}

// A store of TEXTS in DIR, each compressed.
void write_store(const std::string &dir, const std::vector<std::string> &texts, uint64_t *digest = nullptr)
{
    lines_writer w;
    lines_begin(w, fresh_dir(dir));
    for (const std::string &t : texts)
        lines_put(w, lines_compress(t));
    lines_end(w);
    if (digest)
        *digest = lines_digest(w);
}

TEST(KorvexLines, EveryLineComesBackAsTheParserCutsIt)
{
    std::vector<text_case> table = cases();
    std::vector<std::string> texts;
    for (const text_case &c : table)
        texts.push_back(c.text);
    write_store("korvex_lines.all", texts);
    lines_file f = lines_open("korvex_lines.all");
    ASSERT_TRUE(f.present);
    ASSERT_EQ(lines_files(f), table.size());
    std::string whole;
    // Twice, in opposite orders, so that lines come both from the block kept
    // and from a block decompressed anew.
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < table.size(); ++i) {
            size_t rank = round ? table.size() - 1 - i : i;
            const text_case &c = table[rank];
            SCOPED_TRACE(c.what);
            ASSERT_EQ(lines_count(f, rank), c.lines.size());
            for (size_t k = 0; k < c.lines.size(); ++k) {
                size_t n = round ? c.lines.size() - k : k + 1;
                std::string_view line;
                ASSERT_TRUE(lines_line(f, rank, static_cast<long>(n), line)) << n;
                ASSERT_EQ(line, c.lines[n - 1]) << n;
            }
            for (long n : {0L, -1L, static_cast<long>(c.lines.size()) + 1, 1L << 40}) {
                std::string_view line = "stale";
                EXPECT_FALSE(lines_line(f, rank, n, line)) << n;
                EXPECT_TRUE(line.empty()) << n;
            }
            lines_text(f, rank, whole);
            EXPECT_EQ(whole, joined(c.lines));
        }
    std::filesystem::remove_all("korvex_lines.all");
}

TEST(KorvexLines, BlocksHoldWholeLinesUpToTheirSize)
{
    for (const text_case &c : cases()) {
        SCOPED_TRACE(c.what);
        lines_piece p = lines_compress(c.text);
        EXPECT_EQ(p.lines, c.lines.size());
        uint64_t next = 1, bytes = 0;
        for (const lines_block &b : p.blocks) {
            EXPECT_EQ(b.first_line, next);
            ASSERT_GT(b.lines, 0U);
            std::string text = joined({c.lines.begin() + b.first_line - 1, c.lines.begin() + b.first_line - 1 + b.lines});
            EXPECT_EQ(b.text_size, text.size());
            EXPECT_TRUE(b.text_size <= LINES_BLOCK || b.lines == 1) << b.text_size;
            // A block ends only where the next line would not fit.
            if (b.first_line + b.lines <= c.lines.size()) {
                EXPECT_GT(b.text_size + c.lines[b.first_line + b.lines - 1].size() + 1, LINES_BLOCK);
            }
            next += b.lines;
            bytes += b.size;
        }
        EXPECT_EQ(next - 1, c.lines.size());
        EXPECT_EQ(bytes, p.bytes.size());
    }
}

// Files as an index sees them: random lines of a few words, some files
// empty, some long.
std::vector<std::string> random_texts(std::mt19937 &rng, size_t count)
{
    static const char *const WORDS[] = {"int", "x", "=", "kmalloc(size);", "\t", "/* a */", "\r", "return"};
    std::vector<std::string> texts;
    for (size_t i = 0; i < count; ++i) {
        std::string t;
        for (size_t lines = rng() % 5 == 0 ? 0 : rng() % 400; lines > 0; --lines) {
            for (size_t words = rng() % 12; words > 0; --words)
                t += WORDS[rng() % 8] + " "s;
            t += rng() % 10 ? "\n" : "\r\n";
        }
        texts.push_back(t);
    }
    return texts;
}

TEST(KorvexLines, TakingUnchangedFilesGivesWhatCompressingAllGives)
{
    std::mt19937 rng(7);
    std::vector<std::string> old_texts = random_texts(rng, 60);
    write_store("korvex_lines.old", old_texts);
    // The new set: some files removed, some added, some changed, so that
    // the kept ones move to other ranks.
    std::vector<std::string> texts;
    std::vector<long> from;  // each new file's old rank, or -1
    std::vector<std::string> added = random_texts(rng, 20);
    for (size_t i = 0; i < old_texts.size(); ++i) {
        if (i % 7 == 3)
            continue;
        if (i % 5 == 1) {
            texts.push_back(added[i % added.size()]);
            from.push_back(-1);
        }
        bool changed = i % 11 == 4;
        texts.push_back(changed ? old_texts[i] + "changed\n" : old_texts[i]);
        from.push_back(changed ? -1 : static_cast<long>(i));
    }
    uint64_t whole_digest = 0;
    write_store("korvex_lines.whole", texts, &whole_digest);

    // The changed files compressed on threads, as the indexer does.
    std::vector<lines_piece> pieces(texts.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = t; i < texts.size(); i += 2)
                if (from[i] < 0)
                    pieces[i] = lines_compress(texts[i]);
        });
    for (std::thread &t : threads)
        t.join();
    lines_file old = lines_open("korvex_lines.old");
    lines_writer w;
    lines_begin(w, fresh_dir("korvex_lines.taken"));
    for (size_t i = 0; i < texts.size(); ++i)
        if (from[i] < 0)
            lines_put(w, std::move(pieces[i]));
        else
            lines_take(w, old, static_cast<size_t>(from[i]));
    lines_end(w);

    for (const char *name : {LINES_DATA, LINES_INDEX}) {
        std::string whole = read_file("korvex_lines.whole/"s + name);
        EXPECT_FALSE(whole.empty()) << name;
        EXPECT_EQ(read_file("korvex_lines.taken/"s + name), whole) << name;
    }
    EXPECT_EQ(lines_digest(w), whole_digest);
    EXPECT_NE(whole_digest, 0U);
    lines_file f = lines_open("korvex_lines.taken", whole_digest);
    std::string text;
    for (size_t i = 0; i < texts.size(); ++i) {
        lines_text(f, i, text);
        std::string lf = texts[i];
        for (size_t at = 0; (at = lf.find("\r\n", at)) != std::string::npos;)
            lf.erase(at, 1);
        EXPECT_EQ(text, lf) << i;
    }
    for (const char *dir : {"korvex_lines.old", "korvex_lines.whole", "korvex_lines.taken"})
        std::filesystem::remove_all(dir);
}

// A store is written only into files it makes: never through a file that
// is there (a link into an older set, say).
void write_into(const std::string &dir, bool make_index)
{
    lines_writer w;
    lines_begin(w, dir);
    lines_put(w, lines_compress("a\n"));
    if (make_index)
        std::ofstream(dir + "/" + LINES_INDEX) << "old";
    lines_end(w);
}

TEST(KorvexLines, WriteErrorsEndTheRun)
{
    const std::string dir = fresh_dir("korvex_lines.write");
    EXPECT_EXIT(write_into(dir + "/missing", false), testing::ExitedWithCode(1),
                "^korvex: cannot write '" + dir + "/missing/LINES': No such file or directory\n$");
    EXPECT_EXIT(write_into(dir, true), testing::ExitedWithCode(1),
                "^korvex: cannot write '" + dir + "/LINES.index': File exists\n$");
    std::ofstream(dir + "/" + LINES_DATA) << "old";
    EXPECT_EXIT(write_into(dir, false), testing::ExitedWithCode(1),
                "^korvex: cannot write '" + dir + "/LINES': File exists\n$");
    EXPECT_EQ(read_file(dir + "/" + LINES_DATA), "old");
    std::filesystem::remove_all(dir);
}

// Overwrites bytes of a file at OFFSET (from its end when negative), or
// appends them (at LONG_MAX); no bytes cut the file there.
void patch(const std::string &path, long offset, const std::string &bytes)
{
    std::string data = read_file(path);
    size_t at = offset == LONG_MAX ? data.size()
                                   : static_cast<size_t>(offset < 0 ? static_cast<long>(data.size()) + offset : offset);
    if (bytes.empty())
        data.resize(at);
    else
        data.replace(at, bytes.size(), bytes);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// Opens the store DIR and reads every line of it.
void read_all(const std::string &dir, uint64_t digest = 0)
{
    lines_file f = lines_open(dir, digest);
    std::string_view line;
    for (size_t rank = 0; rank < lines_files(f); ++rank)
        for (size_t n = 1; n <= lines_count(f, rank); ++n)
            lines_line(f, rank, static_cast<long>(n), line);
}

TEST(KorvexLines, DamagedStoresAreRefused)
{
    EXPECT_FALSE(lines_open(fresh_dir("korvex_lines.none")).present);
    std::filesystem::remove_all("korvex_lines.none");

    std::vector<std::string> texts = {"a\nb\n", std::string(3 * LINES_BLOCK, 'y') + "\n" +
                                                     generated("", 5000, 37, "\n").text};
    uint64_t digest = 0;
    const std::string dir = "korvex_lines.damaged";
    const std::string table = dir + "/" + LINES_INDEX, data = dir + "/" + LINES_DATA;
    // Where the second file's third block lies in LINES, and its entry.
    lines_piece second = lines_compress(texts[1]);
    ASSERT_GT(second.blocks.size(), 3U);
    const long block = static_cast<long>(lines_compress(texts[0]).bytes.size() + second.blocks[0].size +
                                         second.blocks[1].size + second.blocks[2].size / 2);
    const long entry = 32 + 2 * 16 + 3 * 24;
    const std::string table_damaged = "^korvex: '" + table + "' is damaged: make the index again with 'korvex index'\n$";
    const std::string data_damaged = "^korvex: '" + data + "' is damaged: make the index again with 'korvex index'\n$";
    struct damage {
        const char *what;
        const char *file;
        long offset;
        std::string bytes;
        bool table;  // which file the message names
    } damages[] = {
        {"another magic", LINES_INDEX, 0, "KXLINES2", true},
        {"a table cut short", LINES_INDEX, -1, "", true},
        {"a table longer than its counts", LINES_INDEX, LONG_MAX, "x", true},
        {"more files than the table holds", LINES_INDEX, 8, "\x03", true},
        {"LINES longer than the table says", LINES_DATA, LONG_MAX, "x", false},
        {"a byte of a block changed", LINES_DATA, block, "\xff", false},
        {"a block's lines miscounted", LINES_INDEX, entry + 20, "\x01", true},
        {"a block's text size changed", LINES_INDEX, entry + 12, "\x07", false},
        {"a block past the end of LINES", LINES_INDEX, entry + 5, "\x01", true},
        {"a block's first line changed", LINES_INDEX, entry + 16, "\x09", true},
        {"a gap before a block", LINES_INDEX, entry, "\x01", true},
        {"a file's blocks taken by the one before", LINES_INDEX, 32 + 16, "\x02", true},
    };
    for (const damage &d : damages) {
        SCOPED_TRACE(d.what);
        write_store(dir, texts, &digest);
        read_all(dir, digest);
        patch(dir + "/" + d.file, d.offset, d.bytes);
        EXPECT_EXIT(read_all(dir), testing::ExitedWithCode(1), d.table ? table_damaged : data_damaged);
    }
    write_store(dir, texts, &digest);
    EXPECT_EXIT(read_all(dir, digest ^ 2), testing::ExitedWithCode(1), table_damaged);
    // A rank past the store's files: the store is not the index's.
    EXPECT_EXIT(lines_count(lines_open(dir), texts.size()), testing::ExitedWithCode(1), table_damaged);
    std::filesystem::remove(data);
    EXPECT_EXIT(lines_open(dir), testing::ExitedWithCode(1), data_damaged);
    std::filesystem::remove_all(dir);
}

}  // namespace
