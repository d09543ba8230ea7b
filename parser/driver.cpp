#include "parser/driver.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "parser/asm.h"
#include "parser/c.h"
#include "parser/cpp.h"
#include "parser/java.h"
#include "parser/langmap.h"
#include "parser/php.h"
#include "util/strbuf.h"
#include "util/token.h"

int opt_begin_block;
int opt_define;
int opt_end_block;
int opt_no_tags;
int opt_reference;
int opt_symbol;
int opt_typedef;
int opt_verbose;
int opt_warning;

namespace {

constexpr const char *PROGNAME = "kdefs-parser";
constexpr const char *VERSION = "4.8.3";
constexpr const char *SUITE = "KORVEX";
constexpr const char *DEFAULT_LANGMAP =
    "c:.c.h,yacc:.y,asm:.s.S,java:.java,cpp:.c++.cc.cpp.cxx.hxx.hpp.C.H,php:.php.php3.phtml";

constexpr const char *USAGE = "Usage: kdefs-parser [-bdenrstvw] file ...\n";

constexpr const char *HELP =
    "Options:\n"
    "-b, --begin-block\n"
    "       Force level 1 block to begin when reach a left brace at the first column.\n"
    "       (C only)\n"
    "-d, --define\n"
    "       Pick up not only function but also macro without argument\n"
    "       as a definition.\n"
    "-e, --end-block\n"
    "       Force level 1 block to end when reach a right brace at the first column.\n"
    "       (C only)\n"
    "-n, --no-tags\n"
    "       Suppress output of tags. It is useful to use with -w option.\n"
    "-r, --reference\n"
    "       Locate function references instead of function definitions.\n"
    "       KDEFS is needed at the current directory.\n"
    "       (C, C++ and Java source only)\n"
    "       By default, locate function definitions.\n"
    "-s, --symbol\n"
    "       Collect symbols other than functions.\n"
    "       By default, locate function definitions.\n"
    "-t, --typedef\n"
    "       Pick up not only function but also typedef name and enum member\n"
    "       as a definition.\n"
    "-v, --verbose\n"
    "       Verbose mode.\n"
    "-w, --warning\n"
    "       Print warning message.\n"
    "--langmap=map\n"
    "       Language mapping. Each comma-separated  map  consists of\n"
    "       the language name, a colon, and a list of file extensions.\n"
    "       Default mapping is "
    "'c:.c.h,yacc:.y,asm:.s.S,java:.java,cpp:.c++.cc.cpp.cxx.hxx.hpp.C.H,php:.php.php3.phtml'.\n";

constexpr const char *NOTICE =
    "Copyright (c) the KORVEX authors. All rights reserved.\n"
    "This program is part of the KORVEX suite. You may redistribute it and/or\n"
    "modify it under the terms of the license that comes with the suite.\n"
    "It is distributed in the hope that it will be useful, but WITHOUT ANY\n"
    "WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS\n"
    "FOR A PARTICULAR PURPOSE.\n";

using handler_fn = void (*)(const char *path);

struct lang_handler {
    std::string_view name;
    handler_fn handler;
};

// Searched in order; a language name that is not here selects the first row.
constexpr lang_handler handlers[] = {
    {"c", parse_c},
    {"yacc", parse_yacc},
    {"cpp", parse_cpp},
    {"java", parse_java},
    {"php", parse_php},
    {"asm", parse_asm},
};

// The exclusion list: names sorted byte-wise, pointing into one buffer that
// holds them all, for the whole run.
struct notfunction_list {
    size_t count = 0;
    const char **names = nullptr;
    strbuf *text = nullptr;  // the names, each with its NUL
} notfunction;

[[noreturn]] void usage()
{
    std::fputs(USAGE, stderr);
    diag_exit(2);
}

void flush_stdout()
{
    std::fflush(stdout);
}

// Configured at load, so that whatever links the parsers (the program, its
// tests, the fuzz targets) names the program in its fatal messages.
[[maybe_unused]] const bool diag_configured = (diag_setup(PROGNAME, flush_stdout), true);

int compare_names(const void *a, const void *b)
{
    return std::strcmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
}

void load_notfunction()
{
    const char *const files[] = {".notfunction", "_notfunction"};
    if (access(files[0], R_OK) != 0 && access(files[1], R_OK) != 0)
        return;
    FILE *ip = std::fopen(files[0], "r");
    if (ip == nullptr)
        ip = std::fopen(files[1], "r");
    if (ip == nullptr)
        die("'%s' cannot read.", files[0]);

    strbuf *line = strbuf_open(0);
    strbuf *text = strbuf_open(0);
    size_t count = 0;
    while (strbuf_fgets(line, ip, STRBUF_NOCRLF) != nullptr) {
        strbuf_putn(text, strbuf_value(line), std::strlen(strbuf_value(line)) + 1);
        count++;
    }
    std::fclose(ip);
    strbuf_close(line);

    // The buffer is complete, so pointers into it stay valid.
    auto **names = static_cast<const char **>(std::malloc((count ? count : 1) * sizeof(char *)));
    if (names == nullptr)
        die("short of memory.");
    const char *p = text->sbuf;
    for (size_t i = 0; i < count; i++) {
        names[i] = p;
        p += std::strlen(p) + 1;
    }
    std::qsort(names, count, sizeof(char *), compare_names);
    notfunction = {count, names, text};
}

void dispatch(const char *path)
{
    const char *suffix = std::strrchr(path, '.');
    if (suffix == nullptr)
        return;
    const char *lang = decide_lang(suffix);
    if (lang == nullptr)
        return;
    if (opt_verbose)
        std::fprintf(stderr, "suffix '%s' assumed language '%s'.\n", suffix, lang);
    const lang_handler *h = &handlers[0];
    for (const lang_handler &row : handlers) {
        if (row.name == lang) {
            h = &row;
            break;
        }
    }
    h->handler(path);
}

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
void write_long_tag_head(const char *name, long lineno, const char *path)
{
    std::fprintf(stdout, "%-16s %4ld %-16s ", name, lineno, path);
}

}  // namespace

int is_notfunction(const char *name)
{
    if (notfunction.count == 0)
        return 0;
    return std::bsearch(&name, notfunction.names, notfunction.count, sizeof(char *), compare_names) != nullptr;
}

void put_tag_head(const char *name, long lineno, const char *path)
{
    char buf[TAG_HEAD_MAX];
    char *end = format_tag_head(buf, name, lineno, path);
    if (end == nullptr)
        write_long_tag_head(name, lineno, path);
    else
        fwrite_unlocked(buf, 1, static_cast<size_t>(end - buf), stdout);
}

void put_tag(const char *name, long lineno, const char *path, const char *line_image)
{
    char buf[4096];
    static_assert(sizeof buf > TAG_HEAD_MAX);
    char *end = format_tag_head(buf, name, lineno, path);
    if (end == nullptr) {
        write_long_tag_head(name, lineno, path);
        end = buf;
    }
    size_t room = static_cast<size_t>(buf + sizeof buf - end);
    size_t image_len = std::strlen(line_image);
    if (image_len < room) {
        std::memcpy(end, line_image, image_len);
        end[image_len] = '\n';
        fwrite_unlocked(buf, 1, static_cast<size_t>(end - buf) + image_len + 1, stdout);
    } else {
        fwrite_unlocked(buf, 1, static_cast<size_t>(end - buf), stdout);
        fwrite_unlocked(line_image, 1, image_len, stdout);
        putc_unlocked('\n', stdout);
    }
}

int driver_main(int argc, char **argv)
{
    static char out_buffer[1 << 16];
    std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);

    int show_version = 0, show_help = 0, check = 0;
    const char *langmap = nullptr;
    enum { OPT_LANGMAP = 256 };
    const option long_options[] = {
        {"begin-block", no_argument, nullptr, 'b'},
        {"check", no_argument, &check, 1},
        {"define", no_argument, nullptr, 'd'},
        {"end-block", no_argument, nullptr, 'e'},
        {"no-tags", no_argument, nullptr, 'n'},
        {"reference", no_argument, nullptr, 'r'},
        {"symbol", no_argument, nullptr, 's'},
        {"typedef", no_argument, nullptr, 't'},
        {"verbose", no_argument, nullptr, 'v'},
        {"warning", no_argument, nullptr, 'w'},
        {"debug", no_argument, &opt_debug, 1},
        {"langmap", required_argument, nullptr, OPT_LANGMAP},
        {"version", no_argument, &show_version, 1},
        {"help", no_argument, &show_help, 1},
        {nullptr, 0, nullptr, 0},
    };

    // The option parser names the program by argv[0]; its messages should
    // name it the same way whatever path it was started by.
    if (argc > 0)
        argv[0] = const_cast<char *>(PROGNAME);
    int c;
    while ((c = getopt_long(argc, argv, "bdenrstvw", long_options, nullptr)) != -1) {
        switch (c) {
        case 0:
            break;
        case 'b': opt_begin_block++; break;
        case 'd': opt_define++; break;
        case 'e': opt_end_block++; break;
        case 'n': opt_no_tags++; break;
        case 'r': opt_reference++; opt_symbol = 0; break;
        case 's': opt_symbol++; opt_reference = 0; break;
        case 't': opt_typedef++; break;
        case 'v': opt_verbose++; break;
        case 'w': opt_warning++; break;
        case OPT_LANGMAP: langmap = optarg; break;
        default: usage();
        }
    }
    if (show_version) {
        if (opt_verbose)
            std::printf("%s - %s %s\n%s", PROGNAME, SUITE, VERSION, NOTICE);
        else
            std::printf("%s\n", VERSION);
        return 0;
    }
    if (show_help) {
        std::fputs(USAGE, stdout);
        std::fputs(HELP, stdout);
        return 0;
    }
    if (check) {
        std::fputs("Part of KORVEX\n", stdout);
        return 0;
    }
    if (langmap == nullptr)
        langmap = std::getenv("KDEFSLANGMAP");
    setup_langmap(langmap != nullptr ? langmap : DEFAULT_LANGMAP);
    if (optind >= argc)
        usage();
    if (std::getenv("KDEFSWARNING") != nullptr)
        opt_warning++;
    load_notfunction();
    for (int i = optind; i < argc; i++)
        dispatch(argv[i]);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        die("cannot write to standard output.");
    return 0;
}
