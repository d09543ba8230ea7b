// The command line: key positions of both grammars, ordering letters and
// their inheritance, and the option state.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sort/chars.h"
#include "sort/compare.h"
#include "sort/options.h"
#include "tests/unit/sort_parse.h"

namespace {

using sort_test::split;

// Returns -1 when the parse did not end the run, else the exit status; unlike sort_test::parse it
// never throws, so the failing command lines below can be checked.
int parse(std::vector<std::string> args) { return sort_test::parse_words(std::move(args)); }

// A key as "start_field.start_char[b] end_field.end_char[b] letters".
std::string describe(const key_spec *k)
{
    // A key with no end shows as "-1.0", and a key starting at the line's first byte also shows a
    // start of "-1.0", as with "-k1" or "+0.0".
    std::string s = std::to_string(k->start_field) + "." + std::to_string(k->start_char) +
                    (k->start_skip_blanks ? "b" : "") + " " + std::to_string(k->end_field) + "." +
                    std::to_string(k->end_char) + (k->end_skip_blanks ? "b" : "") + " ";
    // Tables are told apart by pointer, and a key holds only one, so the last of d and i wins:
    // "-k2dfi" describes as "if", "-k2id" as "d".
    if (k->ignore_table == nondict_chars.data())
        s += "d";
    if (k->ignore_table == nonprint_chars.data())
        s += "i";
    if (k->fold_table)
        s += "f";
    if (k->general_numeric)
        s += "g";
    if (k->month)
        s += "M";
    if (k->numeric)
        s += "n";
    if (k->reverse)
        s += "r";
    return s;
}

std::string keys()
{
    std::string s;
    // Keys appear in the order the key list holds them, joined by " | ".
    for (const key_spec *k = key_list; k; k = k->next)
        s += (s.empty() ? "" : " | ") + describe(k);
    return s;
}

struct key_case {
    const char *args;
    const char *want;
};

// Starts count from zero and ends keep their number, so "-k2.3,4.5" expects "1.2 3.5"; an end
// character of 0 ends after the previous field, so "-k2,3.0" expects "1.0 2.0"; an oversized field
// number is clamped, as with "-k99999999999". Global letters reach only keys with no letters of
// their own, as "-k2b -n" shows.
const key_case KEYS[] = {
    {"", ""},
    {"+0 -1", "-1.0 1.0 "},
    {"-k1,1", "-1.0 1.0 "},
    {"+0", "-1.0 -1.0 "},
    {"-k1", "-1.0 -1.0 "},
    {"-k1.1", "-1.0 -1.0 "},
    {"+0.0", "-1.0 -1.0 "},
    {"+1.2 -3.4", "1.2 3.4 "},
    {"+.5", "0.5 -1.0 "},
    {"+2.", "2.0 -1.0 "},
    {"+1 -.3", "1.0 0.3 "},
    {"-k2,3.0", "1.0 2.0 "},
    {"-k2.3,4.5", "1.2 3.5 "},
    {"-k2,3", "1.0 3.0 "},
    {"-k1.2", "0.1 -1.0 "},
    {"-k2n,3", "1.0 3.0 n"},
    {"-k2,3n", "1.0 3.0 n"},
    {"-k2b,3", "1.0b 3.0 "},
    {"-k2,3b", "1.0 3.0b "},
    {"+1b -2b", "1.0b 2.0b "},
    {"-k2dfi", "1.0 -1.0 if"},
    {"-k2id", "1.0 -1.0 d"},
    {"-k2gMnr", "1.0 -1.0 gMnr"},
    {"-k2 -n", "1.0 -1.0 n"},
    {"-n -k2", "1.0 -1.0 n"},
    {"-k2b -n", "1.0b -1.0 "},
    {"-k2 -b", "1.0b -1.0b "},
    {"-k2r -n", "1.0 -1.0 r"},
    {"-r", ""},
    {"-b", "-1.0b -1.0b "},
    {"-fr", "-1.0 -1.0 fr"},
    {"-k2 -r", "1.0 -1.0 r"},
    {"+1 -k3", "1.0 -1.0  | 2.0 -1.0 "},
    {"+1 +2 -3", "1.0 -1.0  | 2.0 3.0 "},
    {"-k1 -k2 -k3", "-1.0 -1.0  | 1.0 -1.0  | 2.0 -1.0 "},
    {"-nk2", "1.0 -1.0 n"},
    {"-k 2,2", "1.0 2.0 "},
    {"-k99999999999", "2147483646.0 -1.0 "},
};

TEST(SortOptions, Keys)
{
    for (const key_case &c : KEYS) {
        // The key list is read only after a parse that did not end the run.
        ASSERT_EQ(parse(split(c.args)), -1) << c.args;
        EXPECT_EQ(keys(), c.want) << c.args;
    }
}

TEST(SortOptions, ReverseOption)
{
    parse(split("-r"));
    EXPECT_TRUE(opt_reverse);
    // Each parse starts from reset options, and a key's own r leaves the global flag clear.
    parse(split("-k1r"));
    EXPECT_FALSE(opt_reverse);
}

TEST(SortOptions, SeparatorAndLetters)
{
    // After -t only the next byte is the separator; the rest of the word is read as ordering
    // letters for the common key.
    parse(split("-t:nr"));
    EXPECT_EQ(field_separator, ':');
    EXPECT_TRUE(common_key.numeric);
    EXPECT_TRUE(common_key.reverse);

    parse(split("-tab"));
    EXPECT_EQ(field_separator, 'a');
    EXPECT_TRUE(common_key.start_skip_blanks && common_key.end_skip_blanks);

    // An empty -t argument gives separator 0.
    parse({"-t", ""});
    EXPECT_EQ(field_separator, 0);

    parse(split("-t, -t;"));
    EXPECT_EQ(field_separator, ';');

    parse(split("-z -cmsu"));
    EXPECT_EQ(end_of_line_byte, 0);
    EXPECT_TRUE(opt_check && opt_merge && opt_stable && opt_unique);
}

TEST(SortOptions, OperandsAndValues)
{
    // The bare "-y" does not take "c" as its value; operands between options keep their order, and
    // "-" stays a name.
    parse(split("-y100 a -o out -Tdir b - -y c"));
    ASSERT_EQ(input_count, 4);
    EXPECT_STREQ(input_names[0], "a");
    EXPECT_STREQ(input_names[1], "b");
    EXPECT_STREQ(input_names[2], "-");
    EXPECT_STREQ(input_names[3], "c");
    EXPECT_STREQ(output_name, "out");
    EXPECT_STREQ(temp_dir, "dir");

    // With no operands the only input is "-".
    parse(split("-n"));
    ASSERT_EQ(input_count, 1);
    EXPECT_STREQ(input_names[0], "-");
}

TEST(SortOptions, ErrorsEndWithStatus2)
{
    // Each must end with SORT_FAILURE, among them zero field or character numbers, a dot or comma
    // with nothing after it, "-2" with no +POS before it, a separator of two bytes, and a -POS
    // after -k.
    const char *bad[] = {"-k0", "-k1.", "-k1.0", "-k1,", "-k1,0", "-k1,2.", "-kx", "+x",    "+1 -2x",
                         "-2",  "-x",   "--x",   "-k",   "-o",    "-T",     "-t",  "-t ab", "+1 -k2 -3"};
    for (const char *args : bad)
        EXPECT_EQ(parse(split(args)), SORT_FAILURE) << args;
}

}  // namespace
