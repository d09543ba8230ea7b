// libFuzzer target: the assembly scanner on its own, and the assembly
// handler in every output target and with every flag it reads.
//
// Input: byte 0 picks the run, the rest is the file.
//   bits 0-1 target (1 -r, 2 -s, else definitions), bit 2 -d, bit 3 -n,
//   bit 4 -w, bit 5 the scanner alone, checking every token it returns,
//   bit 6 -x
//
// Nothing in these runs may end the program: the file opens and KDEFS
// exists, so any die is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "parser/asm/asm.h"
#include "parser/options.h"
#include "tests/fuzz/parser_harness.h"
#include "util/diag.h"
#include "util/linetable.h"
#include "util/strbuf.h"

namespace {

[[noreturn]] void on_die(int) { std::abort(); }

bool keeps_text(int code) { return code == ASM_ENTRY || code == ASM_EXT || code == ASM_MACRO || code == ASM_SYMBOL; }

// Every token's text must lie in asm_text and stand on the line it claims.
void run_scanner(const char *path)
{
    // The length of the loaded text, for the end of the last line.
    if (linetable_open(path) != 0)
        std::abort();
    size_t length = 0;
    char block[8192];
    for (int64_t n; (n = linetable_read(block, sizeof block)) > 0;)
        length += static_cast<size_t>(n);
    linetable_close();

    if (linetable_open(path) != 0)
        std::abort();
    asm_path = path;
    asm_text = strbuf_open(0);
    asm_scan_reset();
    long lines = linetable_lines();
    asm_lexeme lx{};
    int code;
    while ((code = asm_next_token(&lx)) != ASM_EOF) {
        if (!keeps_text(code))
            continue;
        if (lx.value >= strbuf_getlen(asm_text) || lx.line < 1 || lx.line > lines)
            std::abort();
        std::string_view name(asm_text->sbuf + lx.value);
        const char *start = linetable_get(lx.line, nullptr);
        const char *end = lx.line < lines ? linetable_get(lx.line + 1, nullptr) : linetable_get(1, nullptr) + length;
        if (name.empty() ||
            std::string_view(start, static_cast<size_t>(end - start)).find(name) == std::string_view::npos)
            std::abort();
    }
    strbuf_close(asm_text);
    asm_text = nullptr;
    linetable_close();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_setup("fuzz_parser_asm", {"ENTRY", "EXT", "C_LABEL", "a", "b", "f", "x", "foo", "memcpy", "_x"});
    die_exit_hook = on_die;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t flags = data[0];
    std::string path = fuzz_write_input("in.S", data + 1, size - 1);
    opt_reference = (flags & 3) == 1;
    opt_symbol = (flags & 3) == 2;
    opt_define = (flags >> 2) & 1;
    opt_no_tags = (flags >> 3) & 1;
    opt_warning = (flags >> 4) & 1;
    opt_extended = (flags >> 6) & 1;
    if (flags & 32)
        run_scanner(path.c_str());
    else
        parse_asm(path.c_str());
    return 0;
}
