// libFuzzer target: the C-family tokenizer on its own, and the C parser in
// every output target, with and without yacc mode.
//
// Input: byte 0 picks the options, byte 1 the run, the rest is the file.
//   byte 0: bits 0-1 target (1 -r, 2 -s, else definitions), bit 2 yacc,
//           bit 3 -d, bit 4 -t, bit 5 -b, bit 6 -e, bit 7 -w and --debug
//   byte 1: bit 0 tokenizer alone (bits 1-4 its modes), bit 5 -n
#include <cstdint>
#include <string>

#include "parser/c/c.h"
#include "tests/fuzz/parser_harness.h"
#include "util/diag.h"
#include "util/token.h"

namespace {

// Drives the tokenizer with every mode and every call the parsers make.
void run_tokenizer(const uint8_t *data, size_t size, int modes, const char *path)
{
    if (!token_open(path))
        return;
    token_newline_mode = modes & 1;
    token_directive_mode = (modes >> 1) & 1;
    token_yacc_mode = (modes >> 2) & 1;
    token_scope_mode = (modes >> 3) & 1;
    static const char *const sets[] = {nullptr, "", "{}=;", "()", ",;[](){}=", "{}(),;"};
    size_t i = 0;
    for (int steps = 0; steps < 100000; steps++) {
        uint8_t b = i < size ? data[i++] : 0;
        int c = token_next(sets[b % 6], c_reserved_word);
        if (c == TOKEN_EOF)
            break;
        switch ((b >> 3) & 7) {
        case 0:
            token_pushback();
            break;
        case 1:
            token_peekc(0);
            break;
        case 2:
            token_peekc(1);
            break;
        case 3:
            token_at_first_column();
            break;
        default:
            break;
        }
    }
    token_close();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_setup("fuzz_parser_c", {"a", "b", "f", "x", "main", "foo", "bar", "size_t", "FILE", "X", "Y", "T", "yylex"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    uint8_t flags = data[0];
    uint8_t run = data[1];
    bool yacc = (flags & 4) != 0;
    std::string path = fuzz_write_input(yacc ? "in.y" : "in.c", data + 2, size - 2);

    if (run & 1) {
        run_tokenizer(data + 2, size - 2, run >> 1, path.c_str());
        return 0;
    }

    fuzz_set_options(flags, (run >> 5) & 1);

    if (setjmp(fuzz_die_jump) == 0) {
        if (yacc)
            parse_yacc(path.c_str());
        else
            parse_c(path.c_str());
    } else {
        token_close();
    }
    return 0;
}
