// line_compare over tables of line pairs: each method, each ordering
// letter, and the whole-line fallback.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sort/chars.h"
#include "sort/compare.h"
#include "sort/lines.h"
#include "sort/options.h"
#include "sort/runs.h"
#include "tests/unit/sort_parse.h"

namespace {

using sort_test::parse;

// A line over the string's bytes (which must end with the end-of-line byte;
// std::string keeps a spare byte after them), with its first key cached.
line_rec make_line(std::string &s)
{
    line_rec l{s.data(), static_cast<std::ptrdiff_t>(s.size()), nullptr, nullptr, 0};
    if (key_list)
        cache_first_key(&l);
    return l;
}

int sign(int v) { return (v > 0) - (v < 0); }

int compare(const std::string &args, std::string a, std::string b)
{
    parse(args);
    lines_changed();
    line_rec la = make_line(a), lb = make_line(b);
    return sign(line_compare(&la, &lb));
}

struct pair_case {
    const char *args;
    const char *a;  // end-of-line byte added
    const char *b;
    int want;
};

const pair_case PAIRS[] = {
    // Whole lines: bytes with the newline counted, unsigned.
    {"", "a\t", "a", -1},
    {"", "a", "a", 0},
    {"", "a", "ab", -1},
    {"", "\x80", "\x7f", 1},
    {"", "b\r", "b", 1},
    {"-r", "a", "b", 1},

    // Numbers (-s: the keys alone decide).
    {"-ns", "-0", "0", 0},
    {"-ns", "0", "abc", 0},
    {"-ns", "-5", "-1.5", -1},
    {"-ns", "-1.5", "0", -1},
    {"-ns", "0", ".5", -1},
    {"-ns", ".5", "1", -1},
    {"-ns", "1", "1.10", -1},
    {"-ns", "1.10", "2", -1},
    {"-ns", "2", "10", -1},
    {"-ns", "+5", "0", 0},
    {"-ns", "007", "7", 0},
    {"-ns", "1.5", "1.50", 0},
    {"-ns", "1.05", "1.5", -1},
    {"-ns", "-1.05", "-1.5", 1},
    {"-ns", "-12", "-13", 1},
    {"-ns", "-123", "-13", -1},
    {"-ns", "-0.0", ".0", 0},
    {"-ns", "-.01", "0", -1},
    {"-ns", "-abc", "0", 0},
    {"-ns", "1.", "1", 0},
    {"-ns", "  12", "12x", 0},
    {"-ns", "\t-3", "-2", -1},
    {"-ns", "1,000", "1", 0},
    {"-ns", "99999999999999999999999", "99999999999999999999998", 1},
    {"-ns", "123", "129", -1},
    {"-ns", "19", "2.5", 1},
    {"-ns", "12", "12.", 0},
    {"-ns", "12.01", "12", 1},
    {"-n", "007", "7", -1},  // equal keys, then whole lines

    // General numbers: non-numbers first, then NaN, then by value.
    {"-gs", "abc", "xyz", 0},
    {"-gs", "abc", "nan", -1},
    {"-gs", "nan", "-inf", -1},
    {"-gs", "-inf", "-1", -1},
    {"-gs", "1e3", "1000", 0},
    {"-gs", "0x10", "16", 0},
    {"-gs", "1e3", "inf", -1},
    {"-gs", "-0", "0", 0},
    {"-gs", " 2", "10", -1},
    {"-gs", "+5", "5", 0},

    // Months.
    {"-Ms", "xyz", "JAN", -1},
    {"-Ms", "JAN", "feb", -1},
    {"-Ms", "feb", "Dec", -1},
    {"-Ms", "JA", "xyz", 0},
    {"-Ms", "January", "jan", 0},
    {"-Ms", "  Jan 3", "jan", 0},
    {"-Ms", "", "jan", -1},

    // Text with folding and bytes to ignore.
    {"-fs", "abc", "ABC", 0},
    {"-fs", "abc", "ABD", -1},
    {"-fs", "a", "AB", -1},
    {"-fs", "[", "a", 1},  // '[' (91) sorts after 'A' (65)
    {"-ds", "a.b", "ab", 0},
    {"-ds", "a.c", "ab", 1},
    {"-ds", "...", "", 0},
    {"-ds", "a b", "ab", -1},
    {"-ds", "ab.", "ab", 0},
    {"-is",
     "a\x01"
     "b",
     "ab", 0},
    {"-is", "a\xff", "a", 0},
    {"-is",
     "\x7f"
     "b",
     "a", 1},
    {"-dfs", "A.b", "a-B", 0},
    {"-dfs", "A.b", "a-C", -1},

    // Several keys, and reversal per key.
    {"-k1n,1 -k2", "2 a", "10 a", -1},
    {"-k1n,1 -k2", "2 b", "2 a", 1},
    {"-k1,1 -k2r", "a x", "a y", 1},
    {"-k1r,1 -k2", "a y", "b x", 1},
    {"-r -k1,1", "a", "b", 1},
    {"-r -k1,1 -k2", "x a", "x b", 1},
    {"-k1,1r -s", "a 1", "a 2", 0},

    // Fields.
    {"-s -t: -k2,2", "a:b", "a:b:c", 1},        // "b\n" against "b"
    {"-s -t: -k2.4,2.2", "a:bcdef", "a:b", 0},  // start after end: length 0
    {"-s -k2", "x  b", "x a", -1},              // leading blanks belong to the field
    {"-s -k2b", "x  b", "x a", 1},
    {"-s -k2,2.3b", "x b  c", "x b\tc", 0},  // trailing blanks trimmed
    {"-s -k2,2.3", "x b  c", "x b\tc", 1},
    {"-s -k2,2b", "x b  ", "x b", -1},  // the newline ends the last field
    {"-s -k3", "a b", "a b c", -1},     // no third field: empty key
    {"-s +1 -2", "a b c", "z b d", 0},
    {"-s -k1.2,1.3", "xab", "yab", 0},
    {"-s -t: -k1.2", "ab:c", "xb:c", 0},
    {"-s -b -k1.2,1.3", "  xab", "yab", 0},
};

TEST(SortCompare, Pairs)
{
    for (const pair_case &c : PAIRS) {
        std::string a = std::string(c.a) + "\n", b = std::string(c.b) + "\n";
        EXPECT_EQ(compare(c.args, a, b), c.want) << "args '" << c.args << "' a=" << c.a << " b=" << c.b;
        EXPECT_EQ(compare(c.args, b, a), -c.want) << "swapped: args '" << c.args << "' a=" << c.a << " b=" << c.b;
    }
}

TEST(SortCompare, ZeroByteLines)
{
    // With -z the end-of-line byte is NUL and a newline is an ordinary byte.
    parse("-z");
    std::string a("a\n\0", 3), b("a\0", 2);
    lines_changed();
    line_rec la = make_line(a), lb = make_line(b);
    EXPECT_GT(line_compare(&la, &lb), 0);
}

TEST(SortCompare, NumbersStopAtTheKeyEnd)
{
    // A key ending inside a number reads only its own digits.
    EXPECT_EQ(compare("-s -k1.1,1.2n", "123", "12"), 0);
    EXPECT_EQ(compare("-s -k1.1,1.2n", "129", "13"), -1);
}

struct month_case {
    const char *text;
    int want;
};

TEST(SortCompare, MonthNumbers)
{
    build_char_tables();
    const month_case cases[] = {
        {"JAN", 1}, {"feb", 2},  {"Mar", 3},  {"apr", 4},  {"MAY", 5},  {"jun", 6},     {"JUL", 7},
        {"aug", 8}, {"SEP", 9},  {"oct", 10}, {"NOV", 11}, {"dec", 12}, {"  jan", 1},   {"\tdecember", 12},
        {"JA", 0},  {"JA  ", 0}, {"", 0},     {"   ", 0},  {"xyz", 0},  {"JANUARY", 1}, {"ja n", 0},
    };
    for (const month_case &c : cases)
        EXPECT_EQ(month_number(c.text, static_cast<std::ptrdiff_t>(strlen(c.text))), c.want) << c.text;
}

TEST(SortCompare, SortIsStable)
{
    parse("-s -k1,1");
    std::vector<std::string> text{"b 1\n", "a 1\n", "b 2\n", "a 2\n", "b 3\n"};
    std::vector<line_rec> lines, scratch(text.size());
    for (auto &t : text)
        lines.push_back(make_line(t));
    sort_line_array(lines.data(), static_cast<std::ptrdiff_t>(lines.size()), scratch.data());
    std::string got;
    for (auto &l : lines)
        got.append(l.text, static_cast<std::size_t>(l.length));
    EXPECT_EQ(got, "a 1\na 2\nb 1\nb 2\nb 3\n");
}

}  // namespace
