// The kinds of name a definition is, with what other tools call them:
// Universal Ctags' kind name and letter (the tags file's "kind:" field) and
// the Language Server Protocol's symbol kind. kdefs-parser -x --kinds
// prints a definition's kind after its path; korvex stores it. Only the
// standard library: korvex includes this table too.
#pragma once

#include <cstdint>
#include <string_view>

enum tag_kind : uint8_t {
    KIND_NONE,  // not told (records of the classic modes, references, symbols)
    KIND_FUNCTION,
    KIND_METHOD,
    KIND_MACRO,
    KIND_TYPE,  // typedef, using alias
    KIND_STRUCT,
    KIND_UNION,
    KIND_ENUM,
    KIND_ENUMERATOR,  // a constant of an enum
    KIND_VARIABLE,
    KIND_MEMBER,  // a data member of a C or C++ struct, union or class
    KIND_FIELD,   // a Java field
    KIND_CLASS,
    KIND_INTERFACE,
    KIND_TRAIT,
    KIND_RECORD,
    KIND_NAMESPACE,
    KIND_PACKAGE,
    KIND_CONSTANT,
    KIND_PROPERTY,
    KIND_LABEL,
    KIND_COUNT
};

struct kind_info {
    std::string_view name;   // as kdefs-parser prints it and korvex --kind takes it
    std::string_view ctags;  // Universal Ctags' kind name
    char letter;             // and letter
    int lsp;                 // LSP SymbolKind
};

// By tag_kind.
inline constexpr kind_info kind_table[KIND_COUNT] = {
    {"-", "", '\0', 0},
    {"function", "function", 'f', 12},
    {"method", "method", 'm', 6},
    {"macro", "macro", 'd', 14},
    {"type", "typedef", 't', 5},
    {"struct", "struct", 's', 23},
    {"union", "union", 'u', 23},
    {"enum", "enum", 'g', 10},
    {"enumerator", "enumerator", 'e', 22},
    {"variable", "variable", 'v', 13},
    {"member", "member", 'm', 8},
    {"field", "field", 'f', 8},
    {"class", "class", 'c', 5},
    {"interface", "interface", 'i', 11},
    {"trait", "trait", 't', 5},
    {"record", "record", 'r', 5},
    {"namespace", "namespace", 'n', 3},
    {"package", "package", 'p', 4},
    {"constant", "constant", 'C', 14},
    {"property", "property", 'p', 7},
    {"label", "label", 'l', 12},
};

inline constexpr const kind_info &kind_of(tag_kind kind) { return kind_table[kind]; }

// The kind named NAME (as kind_info::name), or KIND_NONE.
inline constexpr tag_kind kind_named(std::string_view name)
{
    for (int k = KIND_FUNCTION; k < KIND_COUNT; ++k)
        if (kind_table[k].name == name)
            return static_cast<tag_kind>(k);
    return KIND_NONE;
}
