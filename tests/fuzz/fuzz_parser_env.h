// What the parser fuzz targets share: a working directory holding a KDEFS
// that defines a few names (KDEFSDBPATH points at it), standard output and
// standard error sent to sinks, a die hook, and the input written as a file.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "parser/driver.h"
#include "util/db185.h"

// Makes the working directory (named after the target) and returns it.
inline std::string fuzz_env_setup(const char *target, std::initializer_list<const char *> defined,
                                  void (*on_die)(int))
{
    std::string tmpl = std::string("/tmp/") + target + ".XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr)
        std::abort();
    std::string kdefs = tmpl + "/KDEFS";
    BTREEINFO info{};
    info.psize = 8192;
    DB *db = dbopen(kdefs.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600, DB_BTREE, &info);
    if (db == nullptr)
        std::abort();
    for (const char *n : defined) {
        DBT key{const_cast<char *>(n), std::strlen(n) + 1};
        DBT data{const_cast<char *>(""), 1};
        db->put(db, &key, &data, 0);
    }
    db->close(db);
    setenv("KDEFSDBPATH", tmpl.c_str(), 1);
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    // Warnings and parse traces go to a sink; libFuzzer and the sanitizers
    // keep the real standard error (their output does not go through this
    // stream).
    stderr = std::fopen("/dev/null", "w");
    if (stderr == nullptr)
        std::abort();
    die_exit_hook = on_die;
    return tmpl;
}

inline void fuzz_env_write(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}
