// korvex's own order of records against the sorter's -k1,1 -k3,3 -k2,2n
// (line_compare itself): odd lines from a table, then many random ones.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "korvex/store/order.h"
#include "tests/unit/korvex_records.h"

namespace {

using namespace korvex_test;

// Every test here first sets the sorter's keys through sort_as_index, because sorter_compare
// passes no keys and compares by whatever keys the sorter was last set up with.
class KorvexOrder : public ::testing::Test {
protected:
    void SetUp() override { sort_as_index(); }
};

// Lines that strain the three keys: blanks and tabs between fields, numbers with signs, leading
// zeros or a point, fields missing, a blank before the name, and bytes above 127.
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
    // Every ordered pair, each line with itself too, so both directions and equal results are
    // checked: 29 lines give 841 pairs.
    for (const char *a : ODD_LINES) {
        for (const char *b : ODD_LINES) {
            // Only the sign of record_compare is compared, since sorter_compare returns its result
            // already reduced to -1, 0 or 1.
            EXPECT_EQ(sign(record_compare(a, b)), sorter_compare(a, b)) << "'" << a << "' '" << b << "'";
        }
    }
}

TEST_F(KorvexOrder, NulBytesAndNumbers)
{
    // Lengths are given because a NUL would end a plain literal early: "a 1\0 x" is 6 bytes. The
    // last four write zero in different ways.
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
    // The blank is listed three times, so it is drawn three times as often and lines split into
    // several fields.
    static const char BYTES[] = {' ', ' ', ' ', '\t', 'a', 'b', '0', '1', '9', '-', '.', '/', '\x01', '\x80'};
    // Lengths run from 0 to 24, so empty lines occur, and pick covers every index of BYTES.
    std::uniform_int_distribution<size_t> length(0, 24), pick(0, sizeof BYTES - 1);
    std::string s;
    for (size_t n = length(rng); n > 0; --n)
        s += BYTES[pick(rng)];
    return s;
}

TEST_F(KorvexOrder, RandomLines)
{
    // A fixed seed gives the same 200000 pairs on every run, so a failing pair comes back.
    std::mt19937 rng(20);
    for (int i = 0; i < 200000; ++i) {
        std::string a = random_line(rng), b = random_line(rng);
        // ASSERT stops at the first mismatch, printing one pair instead of thousands.
        ASSERT_EQ(sign(record_compare(a, b)), sorter_compare(a, b)) << "'" << a << "' '" << b << "'";
    }
}

}  // namespace
