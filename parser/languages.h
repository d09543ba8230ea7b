// The languages kdefs-parser reads: one row each, with its name in a
// language map, its suffixes in the default map and its handler. The
// dispatch, the default language map and the help text all come from here,
// so adding a language is a row here and in parser/language_names.h, and
// its folder under parser/.
#pragma once

#include <cstddef>
#include <string_view>

#include "parser/asm/asm.h"
#include "parser/c/c.h"
#include "parser/cpp/cpp.h"
#include "parser/java/java.h"
#include "parser/language_names.h"
#include "parser/php/php.h"

struct language {
    std::string_view name;
    std::string_view suffixes;  // each with its "."
    void (*parse)(const char *path);
};

namespace languages_detail {

// The row of language_names called name, with its handler; a name that
// has no row there does not compile.
consteval language row(std::string_view name, void (*parse)(const char *path))
{
    for (const language_name &l : language_names)
        if (l.name == name)
            return {l.name, l.suffixes, parse};
    throw "a language without a row in parser/language_names.h";
}

}  // namespace languages_detail

// In the order of the default map. A language name that no row has (a user
// map may name any) selects the first row.
inline constexpr language languages[] = {
    languages_detail::row("c", parse_c),     languages_detail::row("yacc", parse_yacc),
    languages_detail::row("asm", parse_asm), languages_detail::row("java", parse_java),
    languages_detail::row("cpp", parse_cpp), languages_detail::row("php", parse_php),
};

namespace languages_detail {

consteval bool same_rows()
{
    if (std::size(languages) != std::size(language_names))
        return false;
    for (size_t i = 0; i < std::size(languages); i++)
        if (languages[i].name != language_names[i].name)
            return false;
    return true;
}

}  // namespace languages_detail

static_assert(languages_detail::same_rows(), "one handler for each language of parser/language_names.h, in its order");

// The row of a language name (the first row for a name that none has).
inline const language &language_of(std::string_view name)
{
    for (const language &l : languages)
        if (l.name == name)
            return l;
    return languages[0];
}
