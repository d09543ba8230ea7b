// Structural check of a Berkeley DB 1.85 B-tree file, made before the library
// reads it: the library trusts every page number, offset and size it finds,
// so a damaged or hostile file would otherwise crash or hang it; and it finds
// a key only where the order of the keys leads it.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int DBCHECK_BAD = -1;   // not a B-tree the library can read safely, or keys out of order
inline constexpr int DBCHECK_EMPTY = 0;  // a 0-byte file: the library's empty tree
inline constexpr int DBCHECK_OK = 1;     // a well-formed tree, every key where a lookup looks for it

// Checks the whole contents of a file: bytes[0] to bytes[size - 1].
int dbop_check(const unsigned char *bytes, size_t size);

// The bytes of the meta page that dbcheck_meta reads.
inline constexpr size_t DBCHECK_META_SIZE = 24;
// Whether a file of file_size bytes beginning with head (its first
// DBCHECK_META_SIZE bytes) may be a B-tree, before the rest is read: its
// meta page is one the library writes, and its size whole pages of the
// meta page's size, at least two and no more than page numbers can name.
bool dbcheck_meta(const unsigned char *head, uint64_t file_size);
