// What the parser fuzz targets share: a working directory with a KDEFS of a
// few names, standard output and error sent to a sink, a die hook that
// longjmps back into the target, the input written to a file, and the
// option flags taken from one byte.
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

namespace fuzz_support {

inline std::string work_dir;
inline std::jmp_buf die_jump;

[[noreturn]] inline void on_die(int) { std::longjmp(die_jump, 1); }

inline void make_kdefs(std::initializer_list<const char *> names)
{
    std::string path = work_dir + "/KDEFS";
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

// A fresh working directory named after tmpl ("/tmp/NAME.XXXXXX").
inline void init(char *tmpl, std::initializer_list<const char *> names)
{
    if (mkdtemp(tmpl) == nullptr)
        std::abort();
    work_dir = tmpl;
    make_kdefs(names);
    setenv("KDEFSDBPATH", work_dir.c_str(), 1);
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    // Warnings and parse traces go to a sink; libFuzzer and the sanitizers
    // keep the real standard error (their output does not go through this
    // stream).
    stderr = std::fopen("/dev/null", "w");
    if (stderr == nullptr)
        std::abort();
    die_exit_hook = on_die;
}

inline std::string write_input(const char *name, const uint8_t *data, size_t size)
{
    std::string path = work_dir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

// bits 0-1 target (1 -r, 2 -s, else definitions), bit 3 -d, bit 4 -t,
// bit 5 -b, bit 6 -e, bit 7 -w and --debug; no_tags: -n.
inline void set_options(uint8_t flags, bool no_tags)
{
    opt_reference = (flags & 3) == 1;
    opt_symbol = (flags & 3) == 2;
    opt_define = (flags >> 3) & 1;
    opt_typedef = (flags >> 4) & 1;
    opt_begin_block = (flags >> 5) & 1;
    opt_end_block = (flags >> 6) & 1;
    opt_warning = opt_debug = (flags >> 7) & 1;
    opt_no_tags = no_tags;
}

}  // namespace fuzz_support
