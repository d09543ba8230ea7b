// What the parser fuzz targets share: a working directory of their own, named
// by KDEFSDBPATH; standard output and the program's messages sent to a sink
// (libFuzzer and the sanitizers keep the real standard error, their output
// does not go through this stream); die returning to the target through
// fuzz_die_jump.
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

[[noreturn]] inline void fuzz_on_die(int) { std::longjmp(fuzz_die_jump, 1); }

// The working directory, made once, as /tmp/NAME.XXXXXX.
inline std::string fuzz_setup(const char *name)
{
    std::string tmpl = std::string("/tmp/") + name + ".XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr)
        std::abort();
    setenv("KDEFSDBPATH", tmpl.c_str(), 1);
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    stderr = std::fopen("/dev/null", "w");
    if (stderr == nullptr)
        std::abort();
    die_exit_hook = fuzz_on_die;
    return tmpl;
}

// A KDEFS in dir that defines names.
inline void fuzz_make_kdefs(const std::string &dir, std::initializer_list<const char *> names)
{
    std::string path = dir + "/KDEFS";
    BTREEINFO info{};
    info.psize = 8192;
    DB *db = dbopen(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600, DB_BTREE, &info);
    if (db == nullptr)
        std::abort();
    for (const char *n : names) {
        DBT key{const_cast<char *>(n), std::strlen(n) + 1};
        DBT data{const_cast<char *>(""), 1};
        db->put(db, &key, &data, 0);
    }
    db->close(db);
}

// The input, written to path for a handler to open.
inline void fuzz_write_file(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}
