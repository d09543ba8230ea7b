#include "parser/record.h"

#include <cstdio>
#include <cstring>

#include "util/diag.h"
#include "util/token.h"

int opt_begin_block;
int opt_define;
int opt_end_block;
int opt_no_tags;
int opt_reference;
int opt_symbol;
int opt_typedef;
int opt_verbose;
int opt_extended;

namespace {

// The file of --output-symbols, or null.
FILE *symbol_output;

void flush_records()
{
    if (symbol_output != nullptr)
        std::fflush(symbol_output);
    record_flush();
}

// Configured at load, so that whatever prints records (the program, its
// tests, the fuzz targets) names the program in its fatal messages and
// writes out the records printed so far before a fatal end.
[[maybe_unused]] const bool diag_configured = (diag_setup(PROGNAME, flush_records), true);

// A record's head, "%-16s %4ld %-16s ", formatted in one buffer so that a
// record costs one buffered write: records are what the program is for.
constexpr size_t TAG_HEAD_MAX = 2 * TOKEN_TEXT_SIZE + 64;

char *put_padded(char *out, const char *s, size_t len, size_t width)
{
    std::memcpy(out, s, len);
    out += len;
    if (len < width) {
        std::memset(out, ' ', width - len);
        out += width - len;
    }
    return out;
}

// Formats the head into buf (TAG_HEAD_MAX bytes at least, with room for more
// after it) and returns the end, or nullptr when a name or path is too long
// for the buffer.
char *format_tag_head(char *buf, const char *name, long lineno, const char *path)
{
    size_t name_len = std::strlen(name);
    size_t path_len = std::strlen(path);
    if (name_len > TOKEN_TEXT_SIZE || path_len > TOKEN_TEXT_SIZE)
        return nullptr;
    char *out = put_padded(buf, name, name_len, 16);
    *out++ = ' ';
    char digits[24];
    char *p = digits + sizeof digits;
    unsigned long n = lineno < 0 ? 0UL - static_cast<unsigned long>(lineno) : static_cast<unsigned long>(lineno);
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    if (lineno < 0)
        *--p = '-';
    auto len = static_cast<size_t>(digits + sizeof digits - p);
    if (len < 4) {
        std::memset(out, ' ', 4 - len);
        out += 4 - len;
    }
    std::memcpy(out, p, len);
    out += len;
    *out++ = ' ';
    out = put_padded(out, path, path_len, 16);
    *out++ = ' ';
    return out;
}

// The same head for names or paths too long for a buffer.
void write_long_tag_head(FILE *out, const char *name, long lineno, const char *path)
{
    std::fprintf(out, "%-16s %4ld %-16s ", name, lineno, path);
}

}  // namespace

FILE *record_stream(int target) { return target == TARGET_SYM && symbol_output != nullptr ? symbol_output : stdout; }

void put_tag_head(int target, const char *name, long lineno, const char *path)
{
    FILE *out = record_stream(target);
    char buf[TAG_HEAD_MAX];
    char *end = format_tag_head(buf, name, lineno, path);
    if (end == nullptr)
        write_long_tag_head(out, name, lineno, path);
    else
        fwrite_unlocked(buf, 1, static_cast<size_t>(end - buf), out);
}

void put_tag(int target, const char *name, long lineno, const char *path, const char *line_image)
{
    FILE *out = record_stream(target);
    char buf[4096];
    static_assert(sizeof buf > TAG_HEAD_MAX);
    char *end = format_tag_head(buf, name, lineno, path);
    if (end == nullptr) {
        write_long_tag_head(out, name, lineno, path);
        end = buf;
    }
    size_t room = static_cast<size_t>(buf + sizeof buf - end);
    size_t image_len = std::strlen(line_image);
    if (image_len < room) {
        std::memcpy(end, line_image, image_len);
        end[image_len] = '\n';
        fwrite_unlocked(buf, 1, static_cast<size_t>(end - buf) + image_len + 1, out);
    } else {
        fwrite_unlocked(buf, 1, static_cast<size_t>(end - buf), out);
        fwrite_unlocked(line_image, 1, image_len, out);
        putc_unlocked('\n', out);
    }
}

void record_open_output()
{
    static char out_buffer[1 << 16];
    std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
}

bool record_open_symbol_output(const char *path)
{
    static char buffer[1 << 16];
    symbol_output = std::fopen(path, "w");
    if (symbol_output == nullptr)
        return false;
    std::setvbuf(symbol_output, buffer, _IOFBF, sizeof buffer);
    return true;
}

bool record_symbol_output() { return symbol_output != nullptr; }

bool record_close_symbol_output()
{
    if (symbol_output == nullptr)
        return true;
    bool ok = std::fflush(symbol_output) == 0 && !std::ferror(symbol_output);
    ok = std::fclose(symbol_output) == 0 && ok;
    symbol_output = nullptr;
    return ok;
}

bool record_flush() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }
