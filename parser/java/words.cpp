// The Java word table, looked up through a perfect hash built at compile
// time.
#include <iterator>

#include "parser/java/java.h"
#include "parser/shared/word_table.h"

using namespace java_kw;

namespace {

// One entry per Java word with its java_kw code. The array's length sets the size of the table
// built below, so adding a word here also changes that size.
constexpr word_code java_words[] = {
    {"abstract", KW_ABSTRACT},
    {"boolean", KW_BOOLEAN},
    {"break", KW_BREAK},
    {"byte", KW_BYTE},
    {"case", KW_CASE},
    {"catch", KW_CATCH},
    {"char", KW_CHAR},
    {"class", KW_CLASS},
    {"const", KW_CONST},
    {"continue", KW_CONTINUE},
    {"default", KW_DEFAULT},
    {"do", KW_DO},
    {"double", KW_DOUBLE},
    {"else", KW_ELSE},
    {"extends", KW_EXTENDS},
    {"false", KW_FALSE},
    {"final", KW_FINAL},
    {"finally", KW_FINALLY},
    {"float", KW_FLOAT},
    {"for", KW_FOR},
    {"goto", KW_GOTO},
    {"if", KW_IF},
    {"implements", KW_IMPLEMENTS},
    {"import", KW_IMPORT},
    {"instanceof", KW_INSTANCEOF},
    {"int", KW_INT},
    {"interface", KW_INTERFACE},
    {"long", KW_LONG},
    {"native", KW_NATIVE},
    {"new", KW_NEW},
    {"null", KW_NULL},
    {"package", KW_PACKAGE},
    {"private", KW_PRIVATE},
    {"protected", KW_PROTECTED},
    {"public", KW_PUBLIC},
    {"return", KW_RETURN},
    {"short", KW_SHORT},
    {"static", KW_STATIC},
    {"strictfp", KW_STRICTFP},
    {"super", KW_SUPER},
    {"switch", KW_SWITCH},
    {"synchronized", KW_SYNCHRONIZED},
    {"this", KW_THIS},
    {"throw", KW_THROW},
    {"throws", KW_THROWS},
    {"union", KW_UNION},
    {"transient", KW_TRANSIENT},
    {"true", KW_TRUE},
    {"try", KW_TRY},
    {"void", KW_VOID},
    {"volatile", KW_VOLATILE},
    {"while", KW_WHILE},
    {"widefp", KW_WIDEFP},
};
// The table is built from the array at compile time, sized by its entry count of 53.
constexpr word_table<std::size(java_words)> java_table(java_words);
// The counts are checked at compile time: 53 words, the shortest two characters long ("do", "if")
// and the longest twelve ("synchronized"). Adding or removing a word breaks the build until these
// numbers match.
static_assert(java_table.size() == 53 && java_table.min_length() == 2 && java_table.max_length() == 12);

}  // namespace

// parse.cpp's next() hands this to token_next for every word it reads; parse_java switches on the
// result, e.g. "class" gives KW_CLASS (2008) and so calls class_head.
int java_reserved_word(const char *word, int len) { return java_table.find(word, len); }
