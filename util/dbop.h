// Read-only access to the tag database KDEFS (Berkeley DB 1.85 B-tree).
#pragma once

struct dbop;

// 1 if name is a key of KDEFS (the key is the name with its NUL), else 0.
// The first call opens the database; failure to open it is fatal.
int is_defined(const char *name);
// From now on, a name is defined when it is in the names table at path
// (as korvex makes it: kdefs/names_table.h), and KDEFS is not opened. False
// when path cannot be read or holds no table.
bool dbop_use_names(const char *path);
// Closes the database and forgets every answer: the next question opens it
// again. For tests that change KDEFS within one process.
void dbop_reset();

// dir/file[.suffix], in a private buffer valid until the next call.
const char *makepath(const char *dir, const char *file, const char *suffix);

// Opens the B-tree file at path for reading: the file as it is now, checked,
// whatever happens to path later. nullptr when it is missing, not a regular
// file, or no B-tree the library can read safely.
dbop *dbop_open(const char *path);
// The data stored under name, or nullptr when the key is absent.
const char *dbop_get(dbop *dbop, const char *name);
