// The table of language names and default suffixes, built alone: it links
// nothing of the parser, as a program that only runs kdefs-parser uses it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "parser/language_names.h"

namespace {

std::vector<std::string> suffixes_of(std::string_view list)
{
    std::vector<std::string> out;
    language_each_suffix(list, [&](std::string_view s) { out.emplace_back(s); });
    return out;
}

TEST(LanguageNames, SuffixLists)
{
    struct {
        std::string_view list;
        std::vector<std::string> suffixes;
    } cases[] = {
        {".c.h", {".c", ".h"}},
        {".c++.cc.C", {".c++", ".cc", ".C"}},
        {".php.php3", {".php", ".php3"}},
        {".y", {".y"}},
        {"", {}},
        {"c.h", {}},  // no leading ".": no suffix, as the map matches none
    };
    for (const auto &c : cases)
        EXPECT_EQ(suffixes_of(c.list), c.suffixes) << c.list;
}

// The default suffixes are those of the map kdefs-parser applies, entry by
// entry, read back from its text.
TEST(LanguageNames, DefaultSuffixesAreTheDefaultMaps)
{
    std::vector<std::string> from_map;
    std::string_view map = DEFAULT_LANGMAP;
    while (!map.empty()) {
        std::string_view entry = map.substr(0, map.find(','));
        std::vector<std::string> some = suffixes_of(entry.substr(entry.find(':') + 1));
        from_map.insert(from_map.end(), some.begin(), some.end());
        map.remove_prefix(entry.size() == map.size() ? map.size() : entry.size() + 1);
    }
    std::vector<std::string> walked;
    language_each_default_suffix([&](std::string_view s) { walked.emplace_back(s); });
    EXPECT_EQ(walked, from_map);
    EXPECT_EQ(walked.size(), 17u);
    EXPECT_EQ(std::string_view(DEFAULT_LANGMAP),
              "c:.c.h,yacc:.y,asm:.s.S,java:.java,cpp:.c++.cc.cpp.cxx.hxx.hpp.C.H,php:.php.php3.phtml");
}

}  // namespace
