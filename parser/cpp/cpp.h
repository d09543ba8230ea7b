// The C++ parser: functions and methods, classes, namespaces and macros,
// with references and symbols; its word table and conditional tracking.
#pragma once

#include "parser/shared/directives.h"

// Codes of the C++ word table (the directive codes are in
// parser/shared/directives.h). Each language's codes live in a namespace of
// their own: they share their names, not their numbers, with the others.
namespace cpp_kw {
enum cpp_keyword : int {
    KW_SCOPE = 2001,
    KW_P = 2002,
    KW_ATTRIBUTE = 2003,
    KW_EXTENSION = 2004,
    KW_THREAD = 2005,
    KW_ASM = 2006,
    KW_CONST = 2007,
    KW_INLINE = 2008,
    KW_SIGNED = 2009,
    KW_VOLATILE = 2010,
    KW_AUTO = 2011,
    KW_BOOL = 2012,
    KW_BREAK = 2013,
    KW_CASE = 2014,
    KW_CATCH = 2015,
    KW_CHAR = 2016,
    KW_CLASS = 2017,
    KW_CONST_CAST = 2018,
    KW_CONTINUE = 2019,
    KW_DEFAULT = 2020,
    KW_DELETE = 2021,
    KW_DO = 2022,
    KW_DOUBLE = 2023,
    KW_DYNAMIC_CAST = 2024,
    KW_ELSE = 2025,
    KW_ENUM = 2026,
    KW_EXPLICIT = 2027,
    KW_EXPORT = 2028,
    KW_EXTERN = 2029,
    KW_FALSE = 2030,
    KW_FLOAT = 2031,
    KW_FOR = 2032,
    KW_FRIEND = 2033,
    KW_GOTO = 2034,
    KW_IF = 2035,
    KW_INT = 2036,
    KW_LONG = 2037,
    KW_MUTABLE = 2038,
    KW_NAMESPACE = 2039,
    KW_NEW = 2040,
    KW_OPERATOR = 2041,
    KW_PRIVATE = 2042,
    KW_PROTECTED = 2043,
    KW_PUBLIC = 2044,
    KW_REGISTER = 2045,
    KW_REINTERPRET_CAST = 2046,
    KW_RETURN = 2047,
    KW_SHORT = 2048,
    KW_SIZEOF = 2049,
    KW_STATIC = 2050,
    KW_STATIC_CAST = 2051,
    KW_STRUCT = 2052,
    KW_SWITCH = 2053,
    KW_TEMPLATE = 2054,
    KW_THIS = 2055,
    KW_THROW = 2056,
    KW_TRUE = 2057,
    KW_TRY = 2058,
    KW_TYPEDEF = 2059,
    KW_TYPENAME = 2060,
    KW_TYPEID = 2061,
    KW_UNION = 2062,
    KW_UNSIGNED = 2063,
    KW_USING = 2064,
    KW_VIRTUAL = 2065,
    KW_VOID = 2066,
    KW_WCHAR_T = 2067,
    KW_WHILE = 2068,
};
}  // namespace cpp_kw

// The code of a word of len characters in the C++ table, or 0.
int cpp_reserved_word(const char *word, int len);

void parse_cpp(const char *path);
