// libFuzzer target: the Java parser in every output target and with every
// flag, and the Java word lookup over raw bytes.
//
// Input: byte 0 picks the options, byte 1 the run, the rest is the file.
//   byte 0: bits 0-1 target (1 -r, 2 -s, else definitions), bit 3 -d,
//           bit 4 -t, bit 5 -b, bit 6 -e, bit 7 -w and --debug
//   byte 1: bit 0 word lookup of every slice of the rest, not the parser;
//           bit 5 -n
#include <cstdint>
#include <cstdlib>
#include <string>

#include "parser/java/java.h"
#include "tests/fuzz/parser_harness.h"
#include "util/diag.h"
#include "util/token.h"

namespace {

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
    fuzz_setup("fuzz_parser_java", {"a", "b", "f", "x", "A", "B", "C", "T", "List", "String", "Object", "Exception",
                                    "IOException", "println", "main", "run", "get"});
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

    std::string path = fuzz_write_input("In.java", data + 2, size - 2);

    fuzz_set_options(flags, (run >> 5) & 1);

    if (setjmp(fuzz_die_jump) == 0)
        parse_java(path.c_str());
    else
        token_close();
    return 0;
}
