// Structural check of a Berkeley DB 1.85 B-tree file, made before the library
// reads it: the library trusts every page number, offset and size it finds,
// so a damaged or hostile file would otherwise crash or hang it.
#pragma once

inline constexpr int DBCHECK_BAD = -1;    // not a B-tree the library can read safely
inline constexpr int DBCHECK_EMPTY = 0;   // a 0-byte file: the library's empty tree
inline constexpr int DBCHECK_OK = 1;      // a well-formed tree

// Reads the file once, from start to end.
int dbop_check_file(const char *path);
