// The C++ word table: keywords, "::" and preprocessor directives, looked up
// through a perfect hash built at compile time.
#include <iterator>

#include "parser/cpp/cpp.h"
#include "parser/shared/directives.h"
#include "parser/shared/word_table.h"

using namespace cpp_kw;

namespace {

// Each spelling maps to one code, so the underscore variants of a keyword, such as "__inline__"
// for inline, are the same word to the parser; "::" is listed so that it is looked up like a
// keyword and yields KW_SCOPE.
constexpr word_code cpp_keywords[] = {
    {"::", KW_SCOPE},
    {"__P", KW_P},
    {"__attribute", KW_ATTRIBUTE},
    {"__attribute__", KW_ATTRIBUTE},
    {"__extension__", KW_EXTENSION},
    {"__thread", KW_THREAD},
    {"asm", KW_ASM},
    {"__asm", KW_ASM},
    {"__asm__", KW_ASM},
    {"const", KW_CONST},
    {"__const", KW_CONST},
    {"__const__", KW_CONST},
    {"inline", KW_INLINE},
    {"__inline", KW_INLINE},
    {"__inline__", KW_INLINE},
    {"signed", KW_SIGNED},
    {"__signed", KW_SIGNED},
    {"__signed__", KW_SIGNED},
    {"volatile", KW_VOLATILE},
    {"__volatile", KW_VOLATILE},
    {"__volatile__", KW_VOLATILE},
    {"auto", KW_AUTO},
    {"bool", KW_BOOL},
    {"break", KW_BREAK},
    {"case", KW_CASE},
    {"catch", KW_CATCH},
    {"char", KW_CHAR},
    {"class", KW_CLASS},
    {"const_cast", KW_CONST_CAST},
    {"continue", KW_CONTINUE},
    {"default", KW_DEFAULT},
    {"delete", KW_DELETE},
    {"do", KW_DO},
    {"double", KW_DOUBLE},
    {"dynamic_cast", KW_DYNAMIC_CAST},
    {"else", KW_ELSE},
    {"enum", KW_ENUM},
    {"explicit", KW_EXPLICIT},
    {"export", KW_EXPORT},
    {"extern", KW_EXTERN},
    {"false", KW_FALSE},
    {"float", KW_FLOAT},
    {"for", KW_FOR},
    {"friend", KW_FRIEND},
    {"goto", KW_GOTO},
    {"if", KW_IF},
    {"int", KW_INT},
    {"long", KW_LONG},
    {"mutable", KW_MUTABLE},
    {"namespace", KW_NAMESPACE},
    {"new", KW_NEW},
    {"operator", KW_OPERATOR},
    {"private", KW_PRIVATE},
    {"protected", KW_PROTECTED},
    {"public", KW_PUBLIC},
    {"register", KW_REGISTER},
    {"reinterpret_cast", KW_REINTERPRET_CAST},
    {"return", KW_RETURN},
    {"short", KW_SHORT},
    {"sizeof", KW_SIZEOF},
    {"static", KW_STATIC},
    {"static_cast", KW_STATIC_CAST},
    {"struct", KW_STRUCT},
    {"switch", KW_SWITCH},
    {"template", KW_TEMPLATE},
    {"this", KW_THIS},
    {"throw", KW_THROW},
    {"true", KW_TRUE},
    {"try", KW_TRY},
    {"typedef", KW_TYPEDEF},
    {"typename", KW_TYPENAME},
    {"typeid", KW_TYPEID},
    {"union", KW_UNION},
    {"unsigned", KW_UNSIGNED},
    {"using", KW_USING},
    {"virtual", KW_VIRTUAL},
    {"void", KW_VOID},
    {"wchar_t", KW_WCHAR_T},
    {"while", KW_WHILE},
};

// The keywords are joined with the directive words shared through directives.h, so one lookup
// answers both; the joined size, known at compile time, fixes the size of the table.
constexpr auto cpp_words = join_words(cpp_keywords, pp_words);
constexpr word_table<cpp_words.size()> cpp_table(cpp_words);

}  // namespace

// Looks a word up by its text and length and returns the code the table gives it; the main loop
// and the readers pass this function to token_next to classify each word they read.
int cpp_reserved_word(const char *word, int len) { return cpp_table.find(word, len); }
