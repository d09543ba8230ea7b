// The Java parser: class, interface and method definitions, references and
// symbols.
#pragma once

// Codes of the Java word table, in a namespace of their own as every
// language's: C and C++ give the same KW_ names other numbers.
namespace java_kw {
enum keyword : int {
    KW_ABSTRACT = 2001,
    KW_BOOLEAN = 2002,
    KW_BREAK = 2003,
    KW_BYTE = 2004,
    KW_CASE = 2005,
    KW_CATCH = 2006,
    KW_CHAR = 2007,
    KW_CLASS = 2008,
    KW_CONST = 2009,
    KW_CONTINUE = 2010,
    KW_DEFAULT = 2011,
    KW_DO = 2012,
    KW_DOUBLE = 2013,
    KW_ELSE = 2014,
    KW_EXTENDS = 2015,
    KW_FALSE = 2016,
    KW_FINAL = 2017,
    KW_FINALLY = 2018,
    KW_FLOAT = 2019,
    KW_FOR = 2020,
    KW_GOTO = 2021,
    KW_IF = 2022,
    KW_IMPLEMENTS = 2023,
    KW_IMPORT = 2024,
    KW_INSTANCEOF = 2025,
    KW_INT = 2026,
    KW_INTERFACE = 2027,
    KW_LONG = 2028,
    KW_NATIVE = 2029,
    KW_NEW = 2030,
    KW_NULL = 2031,
    KW_PACKAGE = 2032,
    KW_PRIVATE = 2033,
    KW_PROTECTED = 2034,
    KW_PUBLIC = 2035,
    KW_RETURN = 2036,
    KW_SHORT = 2037,
    KW_STATIC = 2038,
    KW_STRICTFP = 2039,
    KW_SUPER = 2040,
    KW_SWITCH = 2041,
    KW_SYNCHRONIZED = 2042,
    KW_THIS = 2043,
    KW_THROW = 2044,
    KW_THROWS = 2045,
    KW_UNION = 2046,
    KW_TRANSIENT = 2047,
    KW_TRUE = 2048,
    KW_TRY = 2049,
    KW_VOID = 2050,
    KW_VOLATILE = 2051,
    KW_WHILE = 2052,
    KW_WIDEFP = 2053,
};
}  // namespace java_kw

// The code of a word of len characters (any byte values) in the Java table,
// or 0.
int java_reserved_word(const char *word, int len);

void parse_java(const char *path);
