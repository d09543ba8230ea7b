// Suffix to language name, through a map such as "c:.c.h,yacc:.y".
#pragma once

void setup_langmap(const char *map);
// The language of suffix (the path's tail from its last "."), or nullptr.
const char *decide_lang(const char *suffix);
