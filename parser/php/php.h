// PHP: the handler, which reports functions, classes and define constants,
// references, symbols, variables and the keys of the predefined request
// arrays; and its scanner, which tells HTML text from PHP code and hands
// the handler identifiers with their word codes, variables, string
// literals and six bracket characters, consuming everything else (under
// --debug it echoes the text to standard error with a marker around each
// token).
#pragma once

#include <cstddef>

struct strbuf;

// Codes php_lex returns besides the word codes below and the characters
// ( ) [ ] { }.
enum php_token : int {
    PHP_EOF = 0,
    PHP_IDENT = 1,     // an identifier that is not a reserved word
    PHP_VARIABLE = 2,  // php_text: the name without "$" or "${" and "}"
    PHP_STRING = 3,    // php_string: the contents without the quotes
    PHP_DOLLAR = 5,    // a "$" that does not start a variable
};

// Codes of the word table: the predefined request and environment arrays
// (below TOKEN_WORD_CODES, so not reserved), then the reserved words.
namespace php_kw {
enum php_word : int {
    SG_GLOBALS = 1001,
    SG_HTTP_COOKIE_VARS = 1002,
    SG_HTTP_ENV_VARS = 1003,
    SG_HTTP_GET_VARS = 1004,
    SG_HTTP_POST_FILES = 1005,
    SG_HTTP_POST_VARS = 1006,
    SG_HTTP_SERVER_VARS = 1007,
    SG_HTTP_SESSION_VARS = 1008,
    SG_COOKIE = 1009,
    SG_ENV = 1010,
    SG_FILES = 1011,
    SG_GET = 1012,
    SG_POST = 1013,
    SG_REQUEST = 1014,
    SG_SERVER = 1015,
    SG_SESSION = 1016,
    KW_MAGIC_FILE = 2001,
    KW_MAGIC_LINE = 2002,
    KW_MAGIC_FUNCTION = 2003,
    KW_MAGIC_CLASS = 2004,
    KW_AND = 2005,
    KW_ARRAY = 2006,
    KW_AS = 2007,
    KW_BREAK = 2008,
    KW_CASE = 2009,
    KW_CFUNCTION = 2010,
    KW_CLASS = 2011,
    KW_CONST = 2012,
    KW_CONTINUE = 2013,
    KW_DECLARE = 2014,
    KW_DEFAULT = 2015,
    KW_DEFINE = 2016,
    KW_DO = 2017,
    KW_DIE = 2018,
    KW_EACH = 2019,
    KW_ECHO = 2020,
    KW_ELSE = 2021,
    KW_ELSEIF = 2022,
    KW_EMPTY = 2023,
    KW_ENDDECLARE = 2024,
    KW_ENDFOR = 2025,
    KW_ENDFOREACH = 2026,
    KW_ENDIF = 2027,
    KW_ENDWHILE = 2028,
    KW_ENDSWITCH = 2029,
    KW_EVAL = 2030,
    KW_EXIT = 2031,
    KW_FAILURE = 2032,
    KW_FALSE = 2033,
    KW_FOR = 2034,
    KW_FOREACH = 2035,
    KW_FUNCTION = 2036,
    KW_GLOBAL = 2037,
    KW_HEADER = 2038,
    KW_LIST = 2039,
    KW_IF = 2040,
    KW_INCLUDE = 2041,
    KW_INCLUDE_ONCE = 2042,
    KW_IS_ARRAY = 2043,
    KW_IS_SET = 2044,
    KW_NEW = 2045,
    KW_OLD_FUNCTION = 2046,
    KW_OR = 2047,
    KW_PRINT = 2048,
    KW_PRINTF = 2049,
    KW_RETURN = 2050,
    KW_REQUIRE = 2051,
    KW_REQUIRE_ONCE = 2052,
    KW_SETCOOKIE = 2053,
    KW_SUCCESS = 2054,
    KW_STATIC = 2055,
    KW_SWITCH = 2056,
    KW_TRUE = 2057,
    KW_VAR = 2058,
    KW_WHILE = 2059,
    KW_UNSET = 2060,
    KW_XOR = 2061,
};
}  // namespace php_kw

// The text of the current token, NUL-terminated, and its length.
extern const char *php_text;
extern size_t php_leng;
// Contents of the current string literal; the handler creates it.
extern strbuf *php_string;
// Line of the scanner: 1 for the first line, one more for each newline read.
extern long php_lineno;
// "{" minus "}", shown in the trace only; the handler resets it.
extern int php_brace_depth;
// 1 when the word just returned came directly after "->" or "::" (blanks,
// newlines and comments between do not count): a member name; and when the
// variable just returned came after "::", a static property ($o->$p names
// none).
extern int php_member;
// 1 when the input ended inside a block comment.
extern int php_comment_open;

// Makes the scanner ready for the file loaded in the line table: no buffered
// input, HTML text, line 1.
void php_restart();
// The next token code; 0 at the end of input.
int php_lex();
// -x: whether ";", "," and a lone "=" come back as tokens (their own codes),
// for reading a list of constants; off at every restart.
void php_punctuation(int on);
// The input byte right after the name or variable just returned (-1 at the
// end of input or after other tokens): tells "namespace\f" from "namespace N".
int php_text_follower();
// The table code of a word (predefined array names included), or 0.
int php_word_code(const char *word, int len);
// Writes to standard error under --debug, else nothing.
void php_debug(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The handler of the language "php".
void parse_php(const char *path);
