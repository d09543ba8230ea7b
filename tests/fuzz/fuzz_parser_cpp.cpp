// libFuzzer target: the C++ parser in every output target and with every
// flag, alone or followed by a second file (C++ or C) in the same run, so
// that what one file leaves behind (class stack, #if frames, pushed-back
// tokens) meets the next.
//
// Input: byte 0 picks the options, byte 1 the run, the rest is the file.
//   byte 0: bits 0-1 target (1 -r, 2 -s, else definitions), bit 3 -d,
//           bit 4 -t, bit 5 -b, bit 6 -e, bit 7 -w and --debug
//   byte 1: bit 0 a second file, bit 1 that file is C, bit 5 -n
#include <cstdint>
#include <string>

#include "parser/c/c.h"
#include "parser/cpp/cpp.h"
#include "tests/fuzz/parser_harness.h"
#include "util/token.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_setup("fuzz_parser_cpp",
               {"a", "b", "f", "x", "std", "Foo", "Bar", "Base", "size_t", "T", "X", "operator", "new"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    uint8_t flags = data[0];
    uint8_t run = data[1];
    std::string path = fuzz_write_input("in.cpp", data + 2, size - 2);
    std::string second = (run & 2) ? fuzz_write_input("in.c", data + 2, size - 2) : path;
    fuzz_set_options(flags, (run >> 5) & 1);

    if (setjmp(fuzz_die_jump) == 0) {
        parse_cpp(path.c_str());
        if (run & 1) {
            if (run & 2)
                parse_c(second.c_str());
            else
                parse_cpp(second.c_str());
        }
    } else {
        token_close();
    }
    return 0;
}
