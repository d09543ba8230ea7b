// Buffers, their split into lines, and key fields.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sort/compare.h"
#include "sort/lines.h"
#include "sort/options.h"
#include "tests/unit/sort_parse.h"

namespace {

using sort_test::parse;

// A stream over a copy of `bytes` (fmemopen needs a non-empty buffer).
struct mem_stream {
    std::string bytes;
    FILE *f;
    explicit mem_stream(std::string b) : bytes(std::move(b) + "?")
    {
        f = fmemopen(bytes.data(), bytes.size() - 1, "r");
    }
    ~mem_stream() { fclose(f); }
};

std::vector<std::string> lines_of(const line_table &t)
{
    std::vector<std::string> v;
    for (std::ptrdiff_t i = 0; i < t.count; i++)
        v.emplace_back(t.entries[i].text, static_cast<std::size_t>(t.entries[i].length));
    return v;
}

TEST(SortLines, EmptyInputGivesNothing)
{
    parse("");
    mem_stream in("");
    input_buffer buf;
    buffer_init(&buf, MERGE_BUFFER_SIZE);
    EXPECT_EQ(buffer_fill(&buf, in.f, "-"), 0);
    buffer_free(&buf);
}

TEST(SortLines, LastLineGetsTerminator)
{
    parse("");
    mem_stream in("b\na");
    input_buffer buf;
    line_table table;
    buffer_init(&buf, MERGE_BUFFER_SIZE);
    line_table_init(&table, MERGE_TABLE_SIZE, MERGE_LINE_LIMIT);
    EXPECT_EQ(buffer_fill(&buf, in.f, "-"), 4);
    split_lines(&buf, &table);
    EXPECT_EQ(lines_of(table), (std::vector<std::string>{"b\n", "a\n"}));
    EXPECT_LT(buf.used, buf.capacity);
    EXPECT_EQ(buffer_fill(&buf, in.f, "-"), 0);
    line_table_free(&table);
    buffer_free(&buf);
}

TEST(SortLines, LongLineGrowsBufferOnce)
{
    parse("");
    std::string big(1000000, 'x');
    mem_stream in(big + "\nshort\n");
    input_buffer buf;
    line_table table;
    buffer_init(&buf, SORT_BUFFER_SIZE);
    line_table_init(&table, SORT_TABLE_SIZE, SORT_LINE_LIMIT);
    ASSERT_GT(buffer_fill(&buf, in.f, "-"), 1000000);
    EXPECT_EQ(buf.capacity, 2 * SORT_BUFFER_SIZE - 1);
    split_lines(&buf, &table);
    ASSERT_GE(table.count, 1);
    EXPECT_EQ(table.entries[0].length, 1000001);
    line_table_free(&table);
    buffer_free(&buf);
}

TEST(SortLines, LinesBeyondLimitAreCarried)
{
    parse("");
    std::string text;
    // Appended piece by piece: "l" + std::string inserts at the front, where
    // GCC 12 at -O3 warns falsely of an overlapping copy (-Wrestrict).
    for (int i = 0; i < 600; i++) {
        text += 'l';
        text += std::to_string(i);
        text += '\n';
    }
    mem_stream in(text + "tail");
    input_buffer buf;
    line_table table;
    buffer_init(&buf, MERGE_BUFFER_SIZE);
    line_table_init(&table, MERGE_TABLE_SIZE, MERGE_LINE_LIMIT);
    buffer_fill(&buf, in.f, "-");
    split_lines(&buf, &table);
    EXPECT_EQ(table.count, MERGE_LINE_LIMIT);
    EXPECT_GT(buf.carry, 0);
    EXPECT_EQ(lines_of(table).back(), "l511\n");
    // The carried lines are complete, so the next fill reads nothing more
    // than they need; all of the rest fits in this second batch.
    buffer_fill(&buf, in.f, "-");
    split_lines(&buf, &table);
    EXPECT_EQ(table.count, 89);
    EXPECT_EQ(lines_of(table).front(), "l512\n");
    EXPECT_EQ(lines_of(table).back(), "tail\n");
    line_table_free(&table);
    buffer_free(&buf);
}

TEST(SortLines, ZeroTerminatedRecords)
{
    parse("-z");
    mem_stream in(std::string("a\nb\0c", 5));
    input_buffer buf;
    line_table table;
    buffer_init(&buf, MERGE_BUFFER_SIZE);
    line_table_init(&table, MERGE_TABLE_SIZE, MERGE_LINE_LIMIT);
    buffer_fill(&buf, in.f, "-");
    split_lines(&buf, &table);
    EXPECT_EQ(lines_of(table), (std::vector<std::string>{std::string("a\nb\0", 4), std::string("c\0", 2)}));
    line_table_free(&table);
    buffer_free(&buf);
}

struct field_case {
    const char *args;
    const char *line;  // newline added
    const char *key;   // the first key's bytes as cached
};

const field_case FIELDS[] = {
    {"-t: -k2,2", "a:b", "b\n"},
    {"-t: -k2,2", "a:b:c", "b"},
    {"-t: -k2", "a:b:c", "b:c\n"},
    {"-t: -k3,3", "a:b", ""},
    {"-t: -k2,2", "a::c", ""},
    {"-t: -k2.2,2.3", "a:bcd:e", "cd"},
    {"-t: -k2.4,2.2", "a:bcdef", ""},
    {"-t: -k1,1.0", "ab:c", ""},  // ",F.0" ends after field F - 1
    {"-k2", "a  b", "  b\n"},
    {"-k2b", "a  b", "b\n"},
    {"-k2,2", "a  b c", "  b"},
    {"-k2,2b", "a b  ", " b"},
    {"-k2b,2", "a\t\tb c", "b "},  // the start's b skips blanks at the end too
    {"-k5", "a b", ""},
    {"-k1.3", "abcdef", "cdef\n"},
    {"-k1.30", "abc", ""},
    {"+1 -2", "a b c", " b"},
    {"+1.1 -1.3", "a bcd e", "bc"},
    {"-b", "  x y", "x y\n"},
    {"-k1b,1b", " \tx ", "x"},
    {"-k2,2.1", "a b c", " "},  // one byte into field 2, its blank
    {"-k2b,2.1", "a b c", "b"},
    // Fields and blank runs longer than the 16 or 8 bytes looked at at once.
    {"-k2b,2", "aaaaaaaaaaaaaaaaaa\t                 bbbbbbbbbbbbbbbbbbbbbbbb c", "bbbbbbbbbbbbbbbbbbbbbbbb "},
    {"-k2,2", "aaaaaaaaaaaaaaaaaa\t                 bbbbbbbbbbbbbbbbbbbbbbbb c",
     "\t                 bbbbbbbbbbbbbbbbbbbbbbbb"},
    {"-k3b", "a                                 b\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tc", "c\n"},
};

TEST(SortLines, FirstKeyBounds)
{
    for (const field_case &c : FIELDS) {
        parse(c.args);
        std::string text = std::string(c.line) + "\n";
        line_rec line{text.data(), static_cast<std::ptrdiff_t>(text.size()), nullptr, nullptr, 0};
        cache_first_key(&line);
        std::string key = line.key_end > line.key_start
                              ? std::string(line.key_start, static_cast<std::size_t>(line.key_end - line.key_start))
                              : "";
        EXPECT_EQ(key, c.key) << c.args << " on '" << c.line << "'";
        EXPECT_GE(line.key_start, line.text);
        EXPECT_LE(line.key_start, line.text + line.length);
        EXPECT_LE(line.key_end, line.text + line.length);
    }
}

// Keys after the first, cached by the first comparison that needs them:
// none when the lines are split, then the same bounds as walking each key's
// fields alone; none past their number or on a line too long for them.
TEST(SortLines, LaterKeyBoundsCached)
{
    const std::string long_line = "x " + std::string(LATER_KEY_MAX_LINE, 'y');
    const struct {
        const char *args;
        std::string lines;
    } cases[] = {
        {"-k1,1 -k3,3 -k2,2n", "EGL_CAST   66 /usr/a.h x\nSTACK_OF 5 /b.h\none\n\n  \ta  b\tc d\n"},
        {"-t: -k2,2 -k4.2,4.1 -k1.2b,3", "a:b:c:de:f\n::\n:::\nabc\n"},
        {"-k3 -k2b,2.1 -k5,5 -k1,1", "a b c d e f\n a\n"},
        {"-k2,2 -k3,3", long_line + "\n"},
    };
    for (const auto &c : cases) {
        parse(c.args);
        std::string bytes = c.lines;
        input_buffer buf{bytes.data(), static_cast<std::ptrdiff_t>(bytes.size()),
                         static_cast<std::ptrdiff_t>(bytes.size()) + 1, 0};
        line_table table;
        line_table_init(&table, 4, 100);
        lines_changed();
        split_lines(&buf, &table);
        for (std::ptrdiff_t i = 0; i < table.count; i++) {
            const line_rec &line = table.entries[i];
            EXPECT_EQ(line.later_keys[0][0], 0) << c.args << " line " << i;
            EXPECT_EQ(line_compare(&line, &line), 0) << c.args << " line " << i;
            const key_spec *key = key_list->next;
            for (int nth = 0; nth < LATER_KEYS_CACHED; nth++, key = key ? key->next : nullptr) {
                const uint16_t *cached = line.later_keys[nth];
                if (!key || line.length > LATER_KEY_MAX_LINE) {
                    EXPECT_EQ(cached[0], 0) << c.args << " line " << i << " key " << nth + 2;
                    continue;
                }
                ASSERT_NE(cached[0], 0) << c.args << " line " << i << " key " << nth + 2;
                EXPECT_EQ(line.text + cached[0] - 1, key_field_start(&line, key)) << c.args << " line " << i;
                EXPECT_EQ(line.text + cached[1] - 1, key_field_end(&line, key)) << c.args << " line " << i;
            }
        }
        line_table_free(&table);
    }
}

}  // namespace

// Keys found for a whole table at once (as for a batch or a merge block),
// the field ends of its lines found sixteen bytes at a time: the same
// bounds as walking each key's fields alone, with fields and runs of
// blanks that end on, before and after a sixteen-byte boundary, and
// lines shorter than sixteen bytes.
TEST(SortLines, TableKeysMatchFieldWalk)
{
    std::string bytes;
    const char *words[] = {"a", "EGL_CAST", "0123456789abcde", "0123456789abcdef", "x1"};
    const char *gaps[] = {" ", "\t", "  \t ", "               ", "                 "};
    for (int i = 0; i < 200; i++) {
        std::string line = i % 3 == 0 ? " " : "";
        for (int f = 0; f < 1 + i % 6; f++)
            line += std::string(words[(i + f * 7) % 5]) + gaps[(i * 3 + f) % 5];
        bytes += line.substr(0, line.size() - (i % 2)) + "\n";
    }
    for (const char *args : {"-k1,1 -k3,3 -k2,2n", "-k2b,2 -k4,4 -k5,5", "-k3 -k1.2,1 -k2b,2.3", "-k6,6 -k2,2"}) {
        parse(args);
        std::string text = bytes;
        input_buffer buf{text.data(), static_cast<std::ptrdiff_t>(text.size()),
                         static_cast<std::ptrdiff_t>(text.size()) + 1, 0};
        line_table table;
        line_table_init(&table, 256, 256);
        lines_changed();
        split_line_bounds(&buf, &table);
        cache_line_keys(&table, true);
        ASSERT_EQ(table.count, 200);
        for (std::ptrdiff_t i = 0; i < table.count; i++) {
            line_rec line = table.entries[i];
            line_rec alone{line.text, line.length, nullptr, nullptr, 0};
            cache_first_key(&alone);
            EXPECT_EQ(line.key_start, alone.key_start) << args << " line " << i;
            EXPECT_EQ(line.key_end, alone.key_end) << args << " line " << i;
            const key_spec *key = key_list->next;
            for (int nth = 0; nth < LATER_KEYS_CACHED && key; nth++, key = key->next) {
                EXPECT_EQ(line.text + line.later_keys[nth][0] - 1, key_field_start(&line, key)) << args << " " << i;
                EXPECT_EQ(line.text + line.later_keys[nth][1] - 1, key_field_end(&line, key)) << args << " " << i;
            }
        }
        line_table_free(&table);
    }
}
