// KDEFS, the tag database of the names DEFS defines, which the parsers read
// for references and symbols.
#pragma once

#include <string>
#include <vector>

// Makes DIR/KDEFS from the names of DIR/DEFS (one a line, through
// mkkdefs, run with the environment ENV), and the names table of the same
// names (defined.h).
void kdefs_make(const std::string &dir, const std::vector<std::string> &env);
// DIR/KDEFS as the last index's FROM: linked, or copied; no names table.
void kdefs_keep(const std::string &from, const std::string &dir);
