// What the parser fuzz targets share: a working directory with a KDEFS that
// defines a few names, output sent to a sink, a die hook that jumps back to
// the target, the input written out as the file to parse, and the option
// flags taken from one byte.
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

#include "kdefs/db185.h"
#include "parser/options.h"
#include "util/diag.h"

inline std::string fuzz_work_dir;
// A target runs its parse under setjmp(fuzz_die_jump) == 0; a fatal end of
// the parse comes back there with 1.
inline std::jmp_buf fuzz_die_jump;

[[noreturn]] inline void fuzz_on_die(int) { std::longjmp(fuzz_die_jump, 1); }

// Called once from LLVMFuzzerInitialize; name tells the working
// directories of the targets apart.
inline void fuzz_setup(const char *name, std::initializer_list<const char *> defined)
{
    std::string tmpl = std::string("/tmp/") + name + ".XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr)
        std::abort();
    fuzz_work_dir = tmpl;

    std::string path = fuzz_work_dir + "/KDEFS";
    BTREEINFO info{};
    info.psize = 8192;
    DB *db = dbopen(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600, DB_BTREE, &info);
    if (db == nullptr)
        std::abort();
    for (const char *n : defined) {
        DBT key{const_cast<char *>(n), std::strlen(n) + 1};
        DBT data{const_cast<char *>(""), 1};
        db->put(db, &key, &data, 0);
    }
    db->close(db);
    setenv("KDEFSDBPATH", fuzz_work_dir.c_str(), 1);

    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    // Warnings and parse traces go to a sink; libFuzzer and the sanitizers
    // keep the real standard error (their output does not go through this
    // stream).
    stderr = std::fopen("/dev/null", "w");
    if (stderr == nullptr)
        std::abort();
    die_exit_hook = fuzz_on_die;
}

// Writes the bytes as the file name in the working directory; returns its
// path.
inline std::string fuzz_write_input(const char *name, const uint8_t *data, size_t size)
{
    std::string path = fuzz_work_dir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

// bits 0-1 target (1 -r, 2 -s, else definitions), bit 2 -x, bit 3 -d, bit 4 -t,
// bit 5 -b, bit 6 -e, bit 7 -w and --debug; no_tags: -n.
inline void fuzz_set_options(uint8_t flags, bool no_tags)
{
    opt_reference = (flags & 3) == 1;
    opt_symbol = (flags & 3) == 2;
    opt_extended = (flags >> 2) & 1;
    opt_define = (flags >> 3) & 1;
    opt_typedef = (flags >> 4) & 1;
    opt_begin_block = (flags >> 5) & 1;
    opt_end_block = (flags >> 6) & 1;
    opt_warning = opt_debug = (flags >> 7) & 1;
    opt_no_tags = no_tags;
}
