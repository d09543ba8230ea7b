// The C parser, its yacc mode and its typedef scan.
#pragma once

void parse_c(const char *path);
void parse_yacc(const char *path);
