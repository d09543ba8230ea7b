// The line table: loading, line images, block reads and its fatal checks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/unit/temp_file.h"
#include "util/diag.h"
#include "util/linetable.h"

namespace {

// Fatal messages name the program, as they do in kdefs-parser.
[[maybe_unused]] const bool diag_named = (diag_setup("kdefs-parser", nullptr), true);

// Captures what linetable_print writes for one line through a memory stream; LinesAndText expects
// each image to end in a newline.
std::string image(long lineno)
{
    char *buf = nullptr;
    size_t len = 0;
    // buf and len are settled only once fclose flushes the stream, so the copy comes after it.
    FILE *fp = open_memstream(&buf, &len);
    linetable_print(fp, lineno);
    fclose(fp);
    // Copying by length keeps lines that contain NUL bytes whole, and the memstream buffer is then
    // the caller's to free.
    std::string s(buf, len);
    free(buf);
    return s;
}

// Calls linetable_read with blocks of size bytes until it returns -1, recording each block's byte
// count and joining the blocks into one string.
std::string read_all_blocks(std::vector<int64_t> *counts, int64_t size)
{
    std::string text;
    std::vector<char> buf(static_cast<size_t>(size));
    int64_t n;
    while ((n = linetable_read(buf.data(), size)) != -1) {
        counts->push_back(n);
        text.append(buf.data(), static_cast<size_t>(n));
    }
    return text;
}

// Each case gives the file bytes, the text block reads hand out and each line as printed. A CR
// goes only right before a LF, so "a\r\r\nb\r" reads as "a\r\nb\r"; a final newline adds no line,
// so "a\nb\n" has two lines and "" none.
TEST(Linetable, LinesAndText)
{
    using namespace std::string_literals;
    struct {
        std::string input;
        std::string text;                 // what linetable_read hands out
        std::vector<std::string> images;  // each line as printed, without its newline
    } cases[] = {
        {"a\nb", "a\nb", {"a", "b"}},
        {"a\nb\n", "a\nb\n", {"a", "b"}},
        {"", "", {}},
        {"\n\n", "\n\n", {"", ""}},
        {"a\r\nbc\r\n", "a\nbc\n", {"a", "bc"}},
        {"\r\n\r\nx", "\n\nx", {"", "", "x"}},
        {"a\rb\r", "a\rb\r", {"a\rb\r"}},  // only a CR before a newline goes
        {"a\r\r\nb\r", "a\r\nb\r", {"a\r", "b\r"}},
        {"x\0y\nz\0"s, "x\0y\nz\0"s, {"x\0y"s, "z\0"s}},
        {std::string(100000, 'w') + "\nv", std::string(100000, 'w') + "\nv", {std::string(100000, 'w'), "v"}},
    };
    for (const auto &c : cases) {
        temp_file f(c.input);
        ASSERT_EQ(linetable_open(f.path.c_str()), 0);
        EXPECT_EQ(linetable_lines(), static_cast<long>(c.images.size())) << c.input;
        for (size_t i = 0; i < c.images.size(); i++)
            EXPECT_EQ(image(static_cast<long>(i + 1)), c.images[i] + "\n") << c.input;
        std::vector<int64_t> counts;
        // The 100000-byte line cannot fit one 8192-byte block, so the expected text must be joined
        // across block edges.
        EXPECT_EQ(read_all_blocks(&counts, 8192), c.text) << c.input;
        linetable_close();
    }
}

TEST(Linetable, OffsetsAndAddresses)
{
    temp_file f("ab\r\ncd\nef");
    ASSERT_EQ(linetable_open(f.path.c_str()), 0);
    int64_t offset = -1;
    const char *base = linetable_get(1, &offset);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(linetable_get(2, &offset), base + 3);
    EXPECT_EQ(offset, 3);
    EXPECT_EQ(linetable_get(3, nullptr), base + 6);
    EXPECT_EQ(std::string(base), "ab\ncd\nef");  // NUL-terminated
    linetable_close();

    temp_file empty("");
    ASSERT_EQ(linetable_open(empty.path.c_str()), 0);
    EXPECT_EQ(linetable_get(1, &offset), nullptr);
    linetable_close();
}

// 10000 bytes in 8192-byte blocks: one full block, then 10000 - 8192 = 1808, then -1.
TEST(Linetable, BlockReads)
{
    temp_file f(std::string(10000, 'x'));
    ASSERT_EQ(linetable_open(f.path.c_str()), 0);
    std::vector<int64_t> counts;
    EXPECT_EQ(read_all_blocks(&counts, 8192).size(), 10000u);
    EXPECT_EQ(counts, (std::vector<int64_t>{8192, 1808}));
    EXPECT_EQ(linetable_read(nullptr, 8192), -1);  // stays at the end
    linetable_close();

    temp_file empty("");
    ASSERT_EQ(linetable_open(empty.path.c_str()), 0);
    char buf[16];
    // An empty file ends on the first read with -1 rather than a 0-byte block.
    EXPECT_EQ(linetable_read(buf, sizeof buf), -1);
    linetable_close();
}

TEST(Linetable, ReopenStartsAfresh)
{
    temp_file a("one\ntwo\nthree\n"), b("x");
    ASSERT_EQ(linetable_open(a.path.c_str()), 0);
    char buf[4];
    // Four bytes of a, "one\n", are read, leaving a part-read file for the close to discard.
    EXPECT_EQ(linetable_read(buf, sizeof buf), 4);
    linetable_close();
    EXPECT_EQ(linetable_lines(), 0);
    ASSERT_EQ(linetable_open(b.path.c_str()), 0);
    EXPECT_EQ(linetable_lines(), 1);
    // Reading b starts at its first byte, not at the position a was left at.
    EXPECT_EQ(linetable_read(buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], 'x');
    linetable_close();
}

// Neither a missing file, a directory nor a file whose read fails loads:
// none of them may pass for an empty file.
TEST(Linetable, CannotOpen)
{
    // Each path must give -1 and leave linetable_lines at 0.
    for (const char *path : {"/nonexistent/linetable", "/tmp", "/proc/self/mem"}) {
        EXPECT_EQ(linetable_open(path), -1) << path;
        EXPECT_EQ(linetable_lines(), 0) << path;
    }
}

TEST(Linetable, FatalLineNumbers)
{
    temp_file f("a\nb\n"), empty("");
    ASSERT_EQ(linetable_open(f.path.c_str()), 0);
    // The regex is anchored at both ends, so the whole of stderr, wording included, must match.
    EXPECT_EXIT(linetable_print(stdout, 0), testing::ExitedWithCode(1),
                "^kdefs-parser: linetable_print: line number must >= 1 \\(lineno = 0\\)\n$");
    EXPECT_EXIT(linetable_get(-2, nullptr), testing::ExitedWithCode(1),
                "^kdefs-parser: linetable_get: line number must >= 1 \\(lineno = -2\\)\n$");
    EXPECT_EXIT(linetable_put(0, 0), testing::ExitedWithCode(1),
                "^kdefs-parser: linetable_put: line number must >= 1 \\(lineno = 0\\)\n$");
    EXPECT_EXIT(linetable_print(stdout, 3), testing::ExitedWithCode(1),
                "^kdefs-parser: varray_assign: index\\(=2\\) is out of range.\n$");
    linetable_close();
    ASSERT_EQ(linetable_open(empty.path.c_str()), 0);
    EXPECT_EXIT(linetable_print(stdout, 1), testing::ExitedWithCode(1),
                "^kdefs-parser: varray_assign: index\\(=0\\) is out of range.\n$");
    linetable_close();
}

}  // namespace
