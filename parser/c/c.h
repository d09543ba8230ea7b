// The C parser, its yacc mode and its typedef scan.
#pragma once

#include "parser/shared/directives.h"

// Codes of the C word table (keywords and yacc directives; the directive
// codes are in parser/shared/directives.h).
namespace c_kw {
enum c_keyword : int {
    KW_P = 2001,
    KW_ATTRIBUTE = 2002,
    KW_EXTENSION = 2003,
    KW_THREAD = 2004,
    KW_ASM = 2005,
    KW_CONST = 2006,
    KW_INLINE = 2007,
    KW_RESTRICT = 2008,
    KW_SIGNED = 2009,
    KW_VOLATILE = 2010,
    KW_BOOL = 2011,
    KW_COMPLEX = 2012,
    KW_IMAGINARY = 2013,
    KW_AUTO = 2014,
    KW_BREAK = 2015,
    KW_CASE = 2016,
    KW_CHAR = 2017,
    KW_CONTINUE = 2018,
    KW_DEFAULT = 2019,
    KW_DO = 2020,
    KW_DOUBLE = 2021,
    KW_ELSE = 2022,
    KW_ENUM = 2023,
    KW_EXTERN = 2024,
    KW_FLOAT = 2025,
    KW_FOR = 2026,
    KW_GOTO = 2027,
    KW_IF = 2028,
    KW_INT = 2029,
    KW_LONG = 2030,
    KW_REGISTER = 2031,
    KW_RETURN = 2032,
    KW_SHORT = 2033,
    KW_SIZEOF = 2034,
    KW_STATIC = 2035,
    KW_STRUCT = 2036,
    KW_SWITCH = 2037,
    KW_TYPEDEF = 2038,
    KW_UNION = 2039,
    KW_UNSIGNED = 2040,
    KW_VOID = 2041,
    KW_WHILE = 2042,
};

enum c_yacc_code : int {
    YACC_SEP = 4001,  // "%%"
    YACC_DEBUG = 4002,
    YACC_DEFINE = 4003,
    YACC_DEFINES = 4004,
    YACC_DESTRUCTOR = 4005,
    YACC_DPREC = 4006,
    YACC_ERROR_VERBOSE = 4007,
    YACC_EXPECT = 4008,
    YACC_FILE_PREFIX = 4009,
    YACC_GLR_PARSER = 4010,
    YACC_LEFT = 4011,
    YACC_LEX_PARAM = 4012,
    YACC_LOCATIONS = 4013,
    YACC_MERGE = 4014,
    YACC_NAME_PREFIX = 4015,
    YACC_NO_LINES = 4016,
    YACC_NONASSOC = 4017,
    YACC_NTERM = 4018,
    YACC_OUTPUT = 4019,
    YACC_PARSE_PARAM = 4020,
    YACC_PREC = 4021,
    YACC_PRINTER = 4022,
    YACC_PURE_PARSER = 4023,
    YACC_RIGHT = 4024,
    YACC_SKELETON = 4025,
    YACC_START = 4026,
    YACC_TOKEN = 4027,
    YACC_TOKEN_TABLE = 4028,
    YACC_TYPE = 4029,
    YACC_UNION = 4030,
    YACC_VERBOSE = 4031,
    YACC_YACC = 4032,
    YACC_BEGIN = 4033,  // "%{"
    YACC_END = 4034,    // "%}"
};
}  // namespace c_kw

// The code of a word of len characters in the C table, or 0.
int c_reserved_word(const char *word, int len);

void parse_c(const char *path);
void parse_yacc(const char *path);
