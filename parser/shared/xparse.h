// The C and C++ parser of -x: a reader of declarations that finds every
// name a C or C++ file defines (functions, methods, macros, types, structs,
// unions, enums and their constants, variables, members, classes and
// namespaces), each with its kind, and that takes every other name it reads
// for a use: a reference when KDEFS defines it, else a symbol. The classic
// rules stay in parser/c and parser/cpp; a language describes itself here by
// the role each of its words plays.
#pragma once

#include <cstdint>

#include "util/token.h"

// What a word does in a declaration.
enum xrole : uint8_t {
    XR_NONE,          // a name, or a word the reader passes over
    XR_TYPE,          // int, char, unsigned ...: the declaration has its type
    XR_QUAL,          // const, static, inline ...: passed over
    XR_EXTERN,        // a declaration, not a definition (or extern "C")
    XR_TYPEDEF,       // the declarators are types
    XR_STRUCT,
    XR_UNION,
    XR_CLASS,
    XR_ENUM,
    XR_NAMESPACE,
    XR_USING,
    XR_TEMPLATE,
    XR_OPERATOR,
    XR_FRIEND,
    XR_ACCESS,        // public, private, protected (before ":")
    XR_PARENS,        // __attribute__, asm, __P, alignas ...: with their group
    XR_TYPEOF,        // typeof, decltype: a type, with its group
    XR_STATIC_ASSERT,
    XR_STORAGE,       // static, virtual, explicit ...: only ever begins a declaration
    XR_P,             // __P((...)): a parameter list
    XR_STATEMENT,     // if, return ...: no declaration
    XR_INLINE,        // inline: also "inline namespace"
    XR_TRY,
    XR_CATCH,
    XR_SCOPE,         // "::"
    XR_REGISTER,      // register: a K&R parameter declaration may begin so
    XR_KEYWORD,       // any other keyword: never a name
};

struct xparse_lang {
    token_reserved_fn reserved;
    bool cplusplus;
    // The roles of the keyword codes from TOKEN_WORD_CODES + 1 on.
    const uint8_t *roles;
    int role_count;
    // The word in the fatal message of a 100th nested #if group.
    const char *cond_stack_word;
    // yacc's "%%", "%{", "%}" and "%union" (C only).
    int yacc_markers[4];
};

// Reads one file (a C file, a yacc grammar, or a C++ file) under -x.
void xparse_file(const char *path, const xparse_lang &lang, bool yacc);
