// What the parser fuzz targets share: a work directory with a KDEFS that
// defines a few names, output sinks, a die hook that jumps back to the
// target, and the input written to a file for the handler to open.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "parser/driver.h"
#include "util/db185.h"

inline std::jmp_buf fuzz_die_jump;

// Makes the work directory (named after tag) with a KDEFS defining names,
// and sends standard output, warnings and traces to sinks; die() then
// longjmps to fuzz_die_jump. Returns the directory.
inline std::string fuzz_setup(const char *tag, std::initializer_list<const char *> names)
{
    std::string tmpl = std::string("/tmp/") + tag + ".XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr)
        std::abort();
    std::string kdefs = tmpl + "/KDEFS";
    BTREEINFO info{};
    info.psize = 8192;
    DB *db = dbopen(kdefs.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600, DB_BTREE, &info);
    if (db == nullptr)
        std::abort();
    for (const char *n : names) {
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
    die_exit_hook = [](int) { std::longjmp(fuzz_die_jump, 1); };
    return tmpl;
}

inline void fuzz_write_file(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}
