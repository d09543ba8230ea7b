#include "parser/record.h"

#include <cstdio>
#include <cstring>

#include "parser/options.h"
#include "util/diag.h"

namespace {

// Records are formatted straight into a buffer per output, which goes to
// its stream in blocks: a record costs no call into the C library.
constexpr size_t RECORD_BUFFER = size_t{1} << 16;

struct record_output {
    FILE *fp = nullptr;  // null: standard output, whatever it is then
    size_t len = 0;
    unsigned long long count = 0;  // records put, for --per-file-counts
    char buf[RECORD_BUFFER];
};

record_output out_records;  // standard output
record_output sym_records;  // the file of --output-symbols, while fp is set
FILE *unopened_fp;          // the file of --unopened, while open
FILE *counts_fp;            // the file of --per-file-counts, while open

FILE *stream_of(const record_output &o) { return o.fp != nullptr ? o.fp : stdout; }

// Gives the buffered records to the stream.
void drain(record_output &o)
{
    if (o.len > 0)
        fwrite_unlocked(o.buf, 1, o.len, stream_of(o));
    o.len = 0;
}

void flush_records()
{
    if (sym_records.fp != nullptr) {
        drain(sym_records);
        std::fflush(sym_records.fp);
    }
    if (unopened_fp != nullptr)
        std::fflush(unopened_fp);
    if (counts_fp != nullptr)
        std::fflush(counts_fp);
    record_flush();
}

// Configured at load, so that whatever prints records (the program, its
// tests, the fuzz targets) names the program in its fatal messages and
// writes out the records printed so far before a fatal end.
[[maybe_unused]] const bool diag_configured = (diag_setup(PROGNAME, flush_records), true);

record_output &output_of(int target)
{
    return target == TARGET_SYM && sym_records.fp != nullptr ? sym_records : out_records;
}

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

// "%-16s %4ld %-16s " (and under --kinds the kind's name and a blank)
// into out, which has room for the lengths given and 64 bytes more;
// returns the end.
char *format_tag_head(char *out, const char *name, size_t name_len, long lineno, const char *path, size_t path_len,
                      tag_kind kind)
{
    out = put_padded(out, name, name_len, 16);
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
    if (opt_kinds) {
        std::string_view kind_name = kind_of(kind).name;
        std::memcpy(out, kind_name.data(), kind_name.size());
        out += kind_name.size();
        *out++ = ' ';
    }
    return out;
}

}  // namespace

void put_tag_n(int target, const char *name, long lineno, const char *path, const char *image, size_t image_len,
               tag_kind kind)
{
    record_output &o = output_of(target);
    ++o.count;
    size_t name_len = std::strlen(name);
    size_t path_len = std::strlen(path);
    size_t head_max = name_len + path_len + 64;
    if (head_max + image_len + 1 > RECORD_BUFFER - o.len) {
        drain(o);
        if (head_max + image_len + 1 > RECORD_BUFFER) {
            // Larger than the buffer: the head alone, then the image.
            FILE *fp = stream_of(o);
            if (head_max > RECORD_BUFFER) {
                std::fprintf(fp, "%-16s %4ld %-16s ", name, lineno, path);
                if (opt_kinds)
                    std::fprintf(fp, "%s ", kind_of(kind).name.data());
            } else {
                char *end = format_tag_head(o.buf, name, name_len, lineno, path, path_len, kind);
                fwrite_unlocked(o.buf, 1, static_cast<size_t>(end - o.buf), fp);
            }
            fwrite_unlocked(image, 1, image_len, fp);
            putc_unlocked('\n', fp);
            return;
        }
    }
    char *out = format_tag_head(o.buf + o.len, name, name_len, lineno, path, path_len, kind);
    std::memcpy(out, image, image_len);
    out[image_len] = '\n';
    o.len = static_cast<size_t>(out + image_len + 1 - o.buf);
}

void put_tag(int target, const char *name, long lineno, const char *path, const char *line_image, tag_kind kind)
{
    put_tag_n(target, name, lineno, path, line_image, std::strlen(line_image), kind);
}

void record_open_output()
{
    // The records come in blocks already: the stream passes them on
    // without a copy of its own.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

bool record_open_symbol_output(const char *path)
{
    FILE *fp = std::fopen(path, "w");
    if (fp == nullptr)
        return false;
    std::setvbuf(fp, nullptr, _IONBF, 0);
    sym_records.fp = fp;
    sym_records.len = 0;
    return true;
}

bool record_close_symbol_output()
{
    if (sym_records.fp == nullptr)
        return true;
    drain(sym_records);
    bool ok = std::fflush(sym_records.fp) == 0 && !std::ferror(sym_records.fp);
    ok = std::fclose(sym_records.fp) == 0 && ok;
    sym_records.fp = nullptr;
    return ok;
}

bool record_flush()
{
    drain(out_records);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

bool record_open_unopened_output(const char *path)
{
    unopened_fp = std::fopen(path, "w");
    return unopened_fp != nullptr;
}

void record_unopened(const char *path)
{
    if (unopened_fp == nullptr)
        die("'%s' cannot open.", path);
    fwrite_unlocked(path, 1, std::strlen(path) + 1, unopened_fp);
}

bool record_close_unopened_output()
{
    if (unopened_fp == nullptr)
        return true;
    bool ok = std::fflush(unopened_fp) == 0 && !std::ferror(unopened_fp);
    ok = std::fclose(unopened_fp) == 0 && ok;
    unopened_fp = nullptr;
    return ok;
}

bool record_open_counts_output(const char *path)
{
    counts_fp = std::fopen(path, "w");
    return counts_fp != nullptr;
}

void record_file_done()
{
    if (counts_fp == nullptr)
        return;
    if (sym_records.fp != nullptr)
        std::fprintf(counts_fp, "%llu %llu\n", out_records.count, sym_records.count);
    else
        std::fprintf(counts_fp, "%llu\n", out_records.count);
    out_records.count = sym_records.count = 0;
}

bool record_close_counts_output()
{
    if (counts_fp == nullptr)
        return true;
    bool ok = std::fflush(counts_fp) == 0 && !std::ferror(counts_fp);
    ok = std::fclose(counts_fp) == 0 && ok;
    counts_fp = nullptr;
    return ok;
}
