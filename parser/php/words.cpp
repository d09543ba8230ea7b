// The PHP word table: predefined array names, magic constants, keywords and
// built-in names. Each keyword is there in lower case, capitalised and in
// capitals, a few also in one mixed form; any other mix is an identifier.
#include <iterator>

#include "parser/php/php.h"
#include "parser/shared/word_table.h"

using namespace php_kw;

namespace {

// clang-format off
constexpr word_code php_words[] = {
    {"GLOBALS", SG_GLOBALS},
    {"HTTP_COOKIE_VARS", SG_HTTP_COOKIE_VARS},
    {"HTTP_ENV_VARS", SG_HTTP_ENV_VARS},
    {"HTTP_GET_VARS", SG_HTTP_GET_VARS},
    {"HTTP_POST_FILES", SG_HTTP_POST_FILES},
    {"HTTP_POST_VARS", SG_HTTP_POST_VARS},
    {"HTTP_SERVER_VARS", SG_HTTP_SERVER_VARS},
    {"HTTP_SESSION_VARS", SG_HTTP_SESSION_VARS},
    {"_COOKIE", SG_COOKIE},
    {"_ENV", SG_ENV},
    {"_FILES", SG_FILES},
    {"_GET", SG_GET},
    {"_POST", SG_POST},
    {"_REQUEST", SG_REQUEST},
    {"_SERVER", SG_SERVER},
    {"_SESSION", SG_SESSION},
    {"__FILE__", KW_MAGIC_FILE},
    {"__LINE__", KW_MAGIC_LINE},
    {"__FUNCTION__", KW_MAGIC_FUNCTION},
    {"__CLASS__", KW_MAGIC_CLASS},
    {"and", KW_AND}, {"And", KW_AND}, {"AND", KW_AND},
    {"array", KW_ARRAY}, {"Array", KW_ARRAY}, {"ARRAY", KW_ARRAY},
    {"as", KW_AS}, {"As", KW_AS}, {"AS", KW_AS},
    {"break", KW_BREAK}, {"Break", KW_BREAK}, {"BREAK", KW_BREAK},
    {"case", KW_CASE}, {"Case", KW_CASE}, {"CASE", KW_CASE},
    {"cfunction", KW_CFUNCTION}, {"Cfunction", KW_CFUNCTION}, {"CFUNCTION", KW_CFUNCTION}, {"CFunction", KW_CFUNCTION},
    {"class", KW_CLASS}, {"Class", KW_CLASS}, {"CLASS", KW_CLASS},
    {"const", KW_CONST}, {"Const", KW_CONST}, {"CONST", KW_CONST},
    {"continue", KW_CONTINUE}, {"Continue", KW_CONTINUE}, {"CONTINUE", KW_CONTINUE},
    {"declare", KW_DECLARE}, {"Declare", KW_DECLARE}, {"DECLARE", KW_DECLARE},
    {"default", KW_DEFAULT}, {"Default", KW_DEFAULT}, {"DEFAULT", KW_DEFAULT},
    {"define", KW_DEFINE}, {"Define", KW_DEFINE}, {"DEFINE", KW_DEFINE},
    {"do", KW_DO}, {"Do", KW_DO}, {"DO", KW_DO},
    {"die", KW_DIE}, {"Die", KW_DIE}, {"DIE", KW_DIE},
    {"each", KW_EACH}, {"Each", KW_EACH}, {"EACH", KW_EACH},
    {"echo", KW_ECHO}, {"Echo", KW_ECHO}, {"ECHO", KW_ECHO},
    {"else", KW_ELSE}, {"Else", KW_ELSE}, {"ELSE", KW_ELSE},
    {"elseif", KW_ELSEIF}, {"Elseif", KW_ELSEIF}, {"ELSEIF", KW_ELSEIF}, {"ElseIf", KW_ELSEIF},
    {"empty", KW_EMPTY}, {"Empty", KW_EMPTY}, {"EMPTY", KW_EMPTY},
    {"enddeclare", KW_ENDDECLARE}, {"Enddeclare", KW_ENDDECLARE}, {"ENDDECLARE", KW_ENDDECLARE}, {"EndDeclare", KW_ENDDECLARE},
    {"endfor", KW_ENDFOR}, {"Endfor", KW_ENDFOR}, {"ENDFOR", KW_ENDFOR}, {"EndFor", KW_ENDFOR},
    {"endforeach", KW_ENDFOREACH}, {"Endforeach", KW_ENDFOREACH}, {"ENDFOREACH", KW_ENDFOREACH}, {"EndForeach", KW_ENDFOREACH},
    {"endif", KW_ENDIF}, {"Endif", KW_ENDIF}, {"ENDIF", KW_ENDIF}, {"EndIf", KW_ENDIF},
    {"endwhile", KW_ENDWHILE}, {"Endwhile", KW_ENDWHILE}, {"ENDWHILE", KW_ENDWHILE}, {"EndWhile", KW_ENDWHILE},
    {"endswitch", KW_ENDSWITCH}, {"Endswitch", KW_ENDSWITCH}, {"ENDSWITCH", KW_ENDSWITCH}, {"EndSwitch", KW_ENDSWITCH},
    {"eval", KW_EVAL}, {"Eval", KW_EVAL}, {"EVAL", KW_EVAL},
    {"exit", KW_EXIT}, {"Exit", KW_EXIT}, {"EXIT", KW_EXIT},
    {"failure", KW_FAILURE}, {"Failure", KW_FAILURE}, {"FAILURE", KW_FAILURE},
    {"false", KW_FALSE}, {"False", KW_FALSE}, {"FALSE", KW_FALSE},
    {"for", KW_FOR}, {"For", KW_FOR}, {"FOR", KW_FOR},
    {"foreach", KW_FOREACH}, {"Foreach", KW_FOREACH}, {"FOREACH", KW_FOREACH}, {"ForEach", KW_FOREACH},
    {"function", KW_FUNCTION}, {"Function", KW_FUNCTION}, {"FUNCTION", KW_FUNCTION},
    {"global", KW_GLOBAL}, {"Global", KW_GLOBAL}, {"GLOBAL", KW_GLOBAL},
    {"header", KW_HEADER}, {"Header", KW_HEADER}, {"HEADER", KW_HEADER},
    {"list", KW_LIST}, {"List", KW_LIST}, {"LIST", KW_LIST},
    {"if", KW_IF}, {"If", KW_IF}, {"IF", KW_IF},
    {"include", KW_INCLUDE}, {"Include", KW_INCLUDE}, {"INCLUDE", KW_INCLUDE},
    {"include_once", KW_INCLUDE_ONCE}, {"Include_once", KW_INCLUDE_ONCE}, {"INCLUDE_ONCE", KW_INCLUDE_ONCE}, {"Include_Once", KW_INCLUDE_ONCE},
    {"is_array", KW_IS_ARRAY}, {"Is_array", KW_IS_ARRAY}, {"IS_ARRAY", KW_IS_ARRAY}, {"Is_Array", KW_IS_ARRAY},
    {"is_set", KW_IS_SET}, {"Is_set", KW_IS_SET}, {"IS_SET", KW_IS_SET}, {"Is_Set", KW_IS_SET},
    {"new", KW_NEW}, {"New", KW_NEW}, {"NEW", KW_NEW},
    {"old_function", KW_OLD_FUNCTION}, {"Old_function", KW_OLD_FUNCTION}, {"OLD_FUNCTION", KW_OLD_FUNCTION}, {"Old_Function", KW_OLD_FUNCTION},
    {"or", KW_OR}, {"Or", KW_OR}, {"OR", KW_OR},
    {"print", KW_PRINT}, {"Print", KW_PRINT}, {"PRINT", KW_PRINT},
    {"printf", KW_PRINTF}, {"Printf", KW_PRINTF}, {"PRINTF", KW_PRINTF},
    {"return", KW_RETURN}, {"Return", KW_RETURN}, {"RETURN", KW_RETURN},
    {"require", KW_REQUIRE}, {"Require", KW_REQUIRE}, {"REQUIRE", KW_REQUIRE},
    {"require_once", KW_REQUIRE_ONCE}, {"Require_once", KW_REQUIRE_ONCE}, {"REQUIRE_ONCE", KW_REQUIRE_ONCE}, {"Require_Once", KW_REQUIRE_ONCE},
    {"setcookie", KW_SETCOOKIE}, {"Setcookie", KW_SETCOOKIE}, {"SETCOOKIE", KW_SETCOOKIE}, {"SetCookie", KW_SETCOOKIE},
    {"success", KW_SUCCESS}, {"Success", KW_SUCCESS}, {"SUCCESS", KW_SUCCESS},
    {"static", KW_STATIC}, {"Static", KW_STATIC}, {"STATIC", KW_STATIC},
    {"switch", KW_SWITCH}, {"Switch", KW_SWITCH}, {"SWITCH", KW_SWITCH},
    {"true", KW_TRUE}, {"True", KW_TRUE}, {"TRUE", KW_TRUE},
    {"var", KW_VAR}, {"Var", KW_VAR}, {"VAR", KW_VAR},
    {"while", KW_WHILE}, {"While", KW_WHILE}, {"WHILE", KW_WHILE},
    {"unset", KW_UNSET}, {"Unset", KW_UNSET}, {"UNSET", KW_UNSET},
    {"xor", KW_XOR}, {"Xor", KW_XOR}, {"XOR", KW_XOR},
};
// clang-format on

constexpr word_table<std::size(php_words)> php_table(php_words);
// The figures are the table's contents counted: 16 superglobal names and 4 magic constants make
// 20, then 57 keywords in three spellings each (171) plus 15 with a fourth mixed spelling, 20 +
// 171 + 15 = 206. The shortest names are the two-letter keywords such as "as", "do", "if" and
// "or", and the longest is "HTTP_SESSION_VARS" at 17. Adding, removing or respelling an entry
// changes at least one of these figures and stops the build until they are updated here.
static_assert(php_table.size() == 206 && php_table.min_length() == 2 && php_table.max_length() == 17);

}  // namespace

// The word and its length go unchanged to the table's lookup, so a word matches only an exact
// listed spelling. For example, "ELSEIF" and "ElseIf" both give KW_ELSEIF, while "elseIf" has no
// entry. Any length below 2 or above 17 bytes matches nothing listed.
int php_word_code(const char *word, int len) { return php_table.find(word, len); }
