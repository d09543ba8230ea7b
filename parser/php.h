// The PHP handler: functions, classes and define constants; references,
// symbols, variables and the keys of the predefined request arrays.
#pragma once

void parse_php(const char *path);
