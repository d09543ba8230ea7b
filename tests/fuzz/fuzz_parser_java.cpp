// libFuzzer target: the Java parser in every output target and with every
// flag, and the Java word lookup over raw bytes.
//
// Input: byte 0 picks the options, byte 1 the run, the rest is the file.
//   byte 0: bits 0-1 target (1 -r, 2 -s, else definitions), bit 2 -d,
//           bit 3 -t, bit 4 -b, bit 5 -e, bit 6 -w and --debug, bit 7 -n
//   byte 1: bit 0 word lookup of every slice of the rest, not the parser
#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "parser/driver.h"
#include "parser/java.h"
#include "util/db185.h"
#include "util/token.h"

namespace {

std::string work_dir;
std::jmp_buf die_jump;

[[noreturn]] void on_die(int) { std::longjmp(die_jump, 1); }

void make_kdefs()
{
    std::string path = work_dir + "/KDEFS";
    BTREEINFO info{};
    info.psize = 8192;
    DB *db = dbopen(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600, DB_BTREE, &info);
    if (db == nullptr)
        std::abort();
    const char *names[] = {"a", "b", "f", "x", "A", "B", "C", "T", "List", "String", "Object", "Exception",
                           "IOException", "println", "main", "run", "get"};
    for (const char *n : names) {
        DBT key{const_cast<char *>(n), std::strlen(n) + 1};
        DBT data{const_cast<char *>(""), 1};
        db->put(db, &key, &data, 0);
    }
    db->close(db);
}

// Every slice of up to 16 bytes, so that every byte value reaches every
// position of a word of every length the table holds, and beyond.
void run_lookup(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    for (size_t i = 0; i < size; i++)
        for (size_t n = 0; n <= 16 && i + n <= size; n++) {
            int code = java_reserved_word(text + i, static_cast<int>(n));
            if (code != 0 && (code <= TOKEN_WORD_CODES || n < 2 || n > 12))
                std::abort();
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char tmpl[] = "/tmp/fuzz_parser_java.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        std::abort();
    work_dir = tmpl;
    make_kdefs();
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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    uint8_t flags = data[0];
    uint8_t run = data[1];
    if (run & 1) {
        run_lookup(data + 2, size - 2);
        return 0;
    }

    std::string path = work_dir + "/In.java";
    {
        FILE *f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            std::abort();
        std::fwrite(data + 2, 1, size - 2, f);
        std::fclose(f);
    }

    opt_reference = (flags & 3) == 1;
    opt_symbol = (flags & 3) == 2;
    opt_define = (flags >> 2) & 1;
    opt_typedef = (flags >> 3) & 1;
    opt_begin_block = (flags >> 4) & 1;
    opt_end_block = (flags >> 5) & 1;
    opt_warning = opt_debug = (flags >> 6) & 1;
    opt_no_tags = (flags >> 7) & 1;

    if (setjmp(die_jump) == 0)
        parse_java(path.c_str());
    else
        token_close();
    return 0;
}
