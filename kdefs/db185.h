// The part of the Berkeley DB 1.85 interface that we use (dbopen(3)), as
// documented for that release. Debian's libdb1-compat ships the library
// (libdb1.so.2) without a header.
#pragma once

#include <cstddef>

extern "C" {

struct DBT {
    void *data;
    size_t size;
};

enum DBTYPE { DB_BTREE, DB_HASH, DB_RECNO };

struct DB {
    DBTYPE type;
    int (*close)(DB *);
    int (*del)(const DB *, const DBT *, unsigned int);
    int (*get)(const DB *, const DBT *, DBT *, unsigned int);
    int (*put)(const DB *, DBT *, const DBT *, unsigned int);
    int (*seq)(const DB *, DBT *, DBT *, unsigned int);
    int (*sync)(const DB *, unsigned int);
    void *internal;
    int (*fd)(const DB *);
};

struct BTREEINFO {
    unsigned long flags;
    unsigned int cachesize;
    int maxkeypage;
    int minkeypage;
    unsigned int psize;
    int (*compare)(const DBT *, const DBT *);
    size_t (*prefix)(const DBT *, const DBT *);
    int lorder;
};

inline constexpr unsigned int R_FIRST = 3;
inline constexpr unsigned int R_NEXT = 7;
inline constexpr unsigned int R_NOOVERWRITE = 8;

DB *dbopen(const char *file, int flags, int mode, DBTYPE type, const void *openinfo);
}
