// The languages kdefs-parser reads: one row each, with its name in a
// language map, its suffixes in the default map and its handler. The
// dispatch, the default language map and the help text all come from here,
// so adding a language is one row and its folder under parser/.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "parser/asm/asm.h"
#include "parser/c/c.h"
#include "parser/cpp/cpp.h"
#include "parser/java/java.h"
#include "parser/php/php.h"

struct language {
    std::string_view name;
    std::string_view suffixes;  // each with its "."
    void (*parse)(const char *path);
};

// In the order of the default map. A language name that no row has (a user
// map may name any) selects the first row.
inline constexpr language languages[] = {
    {"c", ".c.h", parse_c},
    {"yacc", ".y", parse_yacc},
    {"asm", ".s.S", parse_asm},
    {"java", ".java", parse_java},
    {"cpp", ".c++.cc.cpp.cxx.hxx.hpp.C.H", parse_cpp},
    {"php", ".php.php3.phtml", parse_php},
};

namespace languages_detail {

consteval size_t default_map_length()
{
    size_t n = 0;
    for (const language &l : languages)
        n += l.name.size() + 1 + l.suffixes.size() + 1;  // "name:suffixes," (the last "," is the NUL)
    return n;
}

consteval std::array<char, default_map_length()> make_default_map()
{
    std::array<char, default_map_length()> map{};
    size_t at = 0;
    for (const language &l : languages) {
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

}  // namespace languages_detail

// "c:.c.h,yacc:.y,...": the map that applies when the user gives none.
inline constexpr const char *DEFAULT_LANGMAP = languages_detail::default_map.data();

// The row of a language name (the first row for a name that none has).
inline const language &language_of(std::string_view name)
{
    for (const language &l : languages)
        if (l.name == name)
            return l;
    return languages[0];
}
