// Preprocessor directive codes and words, shared by the C and C++ word
// tables and the assembly scanner.
#pragma once

#include "parser/shared/word_table.h"

enum pp_code : int {
    PP_PASTE = 3001,  // "##"
    PP_ASSERT = 3002,
    PP_DEFINE = 3003,
    PP_ELIF = 3004,
    PP_ELSE = 3005,
    PP_ENDIF = 3006,
    PP_ERROR = 3007,
    PP_IDENT = 3008,
    PP_IF = 3009,
    PP_IFDEF = 3010,
    PP_IFNDEF = 3011,
    PP_IMPORT = 3012,
    PP_INCLUDE = 3013,
    PP_INCLUDE_NEXT = 3014,
    PP_LINE = 3015,
    PP_PRAGMA = 3016,
    PP_SCCS = 3017,
    PP_UNASSERT = 3018,
    PP_UNDEF = 3019,
    PP_WARNING = 3020,
};

// The directive words, in the order of their codes; the "#" is part of the
// word ("##" is the token-pasting operator).
// clang-format off
inline constexpr word_code pp_words[] = {
    {"##", PP_PASTE},
    {"#assert", PP_ASSERT},
    {"#define", PP_DEFINE},
    {"#elif", PP_ELIF},
    {"#else", PP_ELSE},
    {"#endif", PP_ENDIF},
    {"#error", PP_ERROR},
    {"#ident", PP_IDENT},
    {"#if", PP_IF},
    {"#ifdef", PP_IFDEF},
    {"#ifndef", PP_IFNDEF},
    {"#import", PP_IMPORT},
    {"#include", PP_INCLUDE},
    {"#include_next", PP_INCLUDE_NEXT},
    {"#line", PP_LINE},
    {"#pragma", PP_PRAGMA},
    {"#sccs", PP_SCCS},
    {"#unassert", PP_UNASSERT},
    {"#undef", PP_UNDEF},
    {"#warning", PP_WARNING},
};
// clang-format on

// The directive words alone, for a scanner that reads directives but no C.
inline constexpr word_table<std::size(pp_words)> pp_table(pp_words);

// The directives that open, switch or close a conditional group.
inline bool pp_is_conditional(int code)
{
    return code == PP_IF || code == PP_IFDEF || code == PP_IFNDEF || code == PP_ELIF || code == PP_ELSE ||
           code == PP_ENDIF;
}
