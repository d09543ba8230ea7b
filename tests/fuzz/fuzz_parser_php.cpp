// libFuzzer target: the line table on its own, the PHP scanner on its own,
// and the PHP handler in every output target and flag.
//
// Input: byte 0 picks the options, byte 1 the run, the rest is the file.
//   byte 0: bits 0-1 target (1 -r, 2 -s, else definitions), bit 2 -n,
//           bit 3 -w, bit 4 --debug, bit 5 the same file twice, bit 6 -x
//   byte 1: 0-63 the handler, 64-127 the scanner alone, 128-255 the line
//           table alone (bits 0-5 its block size)
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "parser/options.h"
#include "parser/php/php.h"
#include "tests/fuzz/parser_harness.h"
#include "util/diag.h"
#include "util/linetable.h"
#include "util/strbuf.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// What the line table must hold for a file: its bytes with the CR of each
// CR LF dropped.
std::string expected_text(const uint8_t *data, size_t size)
{
    std::string text;
    for (size_t i = 0; i < size; i++)
        if (!(data[i] == '\r' && i + 1 < size && data[i + 1] == '\n'))
            text.push_back(static_cast<char>(data[i]));
    return text;
}

// Loads the file and checks the text, the lines and their images against
// the input.
void run_linetable(const uint8_t *data, size_t size, int64_t block, const char *path)
{
    check(linetable_open(path) == 0);
    std::string want = expected_text(data, size);
    std::string got;
    std::vector<char> buf(static_cast<size_t>(block));
    int64_t n;
    while ((n = linetable_read(buf.data(), block)) != -1) {
        check(n > 0 && n <= block);
        got.append(buf.data(), static_cast<size_t>(n));
    }
    check(got == want);

    long lines = 0;
    for (size_t i = 0; i < want.size(); i++)
        if (want[i] == '\n' || i + 1 == want.size())
            lines++;
    check(linetable_lines() == lines);
    size_t start = 0;
    for (long l = 1; l <= lines; l++) {
        int64_t offset = -1;
        const char *p = linetable_get(l, &offset);
        check(offset == static_cast<int64_t>(start) && p != nullptr);
        size_t end = want.find('\n', start);
        size_t len = (end == std::string::npos ? want.size() : end) - start;
        check(std::memcmp(p, want.data() + start, len) == 0);

        char *image = nullptr;
        size_t image_len = 0;
        FILE *fp = open_memstream(&image, &image_len);
        linetable_print(fp, l);
        std::fclose(fp);
        check(image_len == len + 1 && std::memcmp(image, want.data() + start, len) == 0 && image[len] == '\n');
        std::free(image);
        start += len + 1;
    }
    if (lines == 0)
        check(linetable_get(1, nullptr) == nullptr);
    linetable_close();
}

void run_scanner(const char *path)
{
    check(linetable_open(path) == 0);
    php_string = strbuf_open(0);
    php_brace_depth = 0;
    php_restart();
    for (int steps = 0; steps < 1000000; steps++) {
        int code = php_lex();
        if (code == PHP_EOF)
            break;
        check(code == PHP_IDENT || code == PHP_VARIABLE || code == PHP_STRING || code == PHP_DOLLAR ||
              std::strchr("()[]{}", code) != nullptr || (code > 2000 && code <= 2061));
        if (code == PHP_IDENT || code == PHP_VARIABLE || code > 2000)
            check(php_leng > 0 && std::strlen(php_text) == php_leng);
        check(php_lineno >= 1 && php_lineno <= linetable_lines());
    }
    strbuf_close(php_string);
    php_string = nullptr;
    linetable_close();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_setup("fuzz_parser_php", {"a", "b", "f", "x", "foo", "bar", "Foo", "compute", "MAX", "id"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    uint8_t flags = data[0];
    uint8_t run = data[1];
    const uint8_t *text = data + 2;
    size_t text_size = size - 2;
    std::string path = fuzz_write_input("in.php", text, text_size);

    opt_reference = (flags & 3) == 1;
    opt_symbol = (flags & 3) == 2;
    opt_no_tags = (flags >> 2) & 1;
    opt_warning = (flags >> 3) & 1;
    opt_debug = (flags >> 4) & 1;
    opt_extended = (flags >> 6) & 1;

    if (run >= 128) {
        run_linetable(text, text_size, (run & 63) + 1, path.c_str());
        return 0;
    }
    if (setjmp(fuzz_die_jump) == 0) {
        if (run >= 64) {
            run_scanner(path.c_str());
        } else {
            parse_php(path.c_str());
            if (flags & 32)
                parse_php(path.c_str());
        }
    } else {
        // Nothing in a readable file should end the run.
        std::abort();
    }
    return 0;
}
