// libFuzzer target: the tag database. The input is the whole KDEFS file;
// one C file that asks about names of every kind (short keys, keys long
// enough to live on overflow pages, names absent) is parsed against it in
// every mode that looks names up: -r and -s, each with and without -d.
//
// The seed corpus, tests/fuzz/corpus/kdefs/, holds files that mkkdefs wrote:
//   p512_levels      mkkdefs -p 512, names n000 to n799 (three levels)
//   p512_overflow    mkkdefs -p 512, n000 to n299, every fifth followed by
//                    150 + i x's (keys on overflow pages, some in internal
//                    pages)
//   p512_big_endian  mkkdefs -b -p 512, n000 to n399, every seventh long
//   p8192_root_leaf  a, b, n000, n123, nope_not (the root is the only leaf)
//   p8192_long_key   a, b, 3000 L's, 9000 M's (a chain of two pages)
//   empty            an empty database
// Run with -max_len=65536 so that mutations keep whole files.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "parser/c/c.h"
#include "parser/options.h"
#include "tests/fuzz/parser_harness.h"
#include "util/dbop.h"
#include "util/diag.h"
#include "util/token.h"

namespace {

std::string source_path;

std::string long_name(int i) { return "n" + std::to_string(1000 + i).substr(1) + std::string(150 + i, 'x'); }

void write_source()
{
    std::string src = "void f(void)\n{\n";
    for (const char *n : {"n000", "n001", "n005", "n007", "n123", "n150", "n299", "n300", "n399", "n555", "n799", "a",
                          "b", "nope", "nope_not"})
        src += std::string("\t") + n + "();\n";
    for (int i : {0, 5, 7, 35, 140, 295})
        src += "\t" + long_name(i) + " = 1;\n";
    src += "}\n#define D1 n010\n#define D2(x) n011(x)\nint g(int n012) { return n013 + D1; }\n";
    FILE *f = std::fopen(source_path.c_str(), "w");
    if (f == nullptr || std::fputs(src.c_str(), f) < 0 || std::fclose(f) != 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_setup("fuzz_parser_kdefs", {});
    source_path = fuzz_work_dir + "/in.c";
    write_source();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_write_input("KDEFS", data, size);
    static const int modes[][3] = {{1, 0, 0}, {0, 1, 0}, {1, 0, 1}, {0, 1, 1}};
    for (const auto &m : modes) {
        opt_reference = m[0];
        opt_symbol = m[1];
        opt_define = m[2];
        // Each mode opens the file afresh, as a run of its own would.
        dbop_reset();
        if (setjmp(fuzz_die_jump) == 0)
            parse_c(source_path.c_str());
        else
            token_close();
    }
    dbop_reset();
    return 0;
}
