// The languages kdefs-parser reads, by name and default suffixes, and the
// default language map made of them. Only the standard library: a program
// that runs kdefs-parser includes this to know which files it parses by
// default, without linking any of it. parser/languages.h gives each row
// its handler.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

struct language_name {
    std::string_view name;
    std::string_view suffixes;  // each with its ".", one after the other
};

// In the order of the default map: the first suffix that matches decides
// (".C" and ".H" are C's, which comes first).
inline constexpr language_name language_names[] = {
    {"c", ".c.h"},
    {"yacc", ".y"},
    {"asm", ".s.S"},
    {"java", ".java"},
    {"cpp", ".c++.cc.cpp.cxx.hxx.hpp.C.H"},
    {"php", ".php.php3.phtml"},
};

// Calls fn(suffix) for each suffix of a row's list, in its order, each with
// its "."; a list not beginning with "." has none.
template <typename Fn>
constexpr void language_each_suffix(std::string_view suffixes, Fn fn)
{
    if (suffixes.empty() || suffixes[0] != '.')
        return;
    while (!suffixes.empty()) {
        size_t next = suffixes.find('.', 1);
        fn(suffixes.substr(0, next));
        suffixes.remove_prefix(next == std::string_view::npos ? suffixes.size() : next);
    }
}

// Calls fn(suffix) for each suffix of the default map, in map order, as
// written there (matching ignores letter case).
template <typename Fn>
constexpr void language_each_default_suffix(Fn fn)
{
    for (const language_name &l : language_names)
        language_each_suffix(l.suffixes, fn);
}

namespace language_names_detail {

consteval size_t default_map_length()
{
    size_t n = 0;
    for (const language_name &l : language_names)
        n += l.name.size() + 1 + l.suffixes.size() + 1;  // "name:suffixes," (the last "," is the NUL)
    return n;
}

consteval std::array<char, default_map_length()> make_default_map()
{
    std::array<char, default_map_length()> map{};
    size_t at = 0;
    for (const language_name &l : language_names) {
        if (at != 0)
            map[at++] = ',';
        for (char c : l.name)
            map[at++] = c;
        map[at++] = ':';
        for (char c : l.suffixes)
            map[at++] = c;
    }
    map[at] = '\0';
    return map;
}

inline constexpr std::array<char, default_map_length()> default_map = make_default_map();

}  // namespace language_names_detail

// "c:.c.h,yacc:.y,...": the map that applies when the user gives none.
inline constexpr const char *DEFAULT_LANGMAP = language_names_detail::default_map.data();
