/*
 * Messages of korvex on standard error, each with a prefix and a newline. A fatal error runs the
 * cleanup hook and exits with status 1, while a usage error exits with status 2. File names are
 * escaped so that each message stays on one line.
 */
#include "korvex/diag.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void (*diag_cleanup)() = nullptr;

__attribute__((format(printf, 2, 0))) static void diag_vprint(const char *prefix, const char *fmt, va_list ap)
{
    // Standard output is flushed first, so that what it already holds comes before the message on
    // a shared terminal.
    std::fflush(stdout);
    std::fputs(prefix, stderr);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
}

void diag_die(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    diag_vprint("korvex: ", fmt, ap);
    va_end(ap);
    if (diag_cleanup)
        diag_cleanup();
    std::exit(1);
}

void diag_warn(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    diag_vprint("korvex: warning: ", fmt, ap);
    va_end(ap);
}

void diag_usage(const char *usage, const char *command)
{
    std::fprintf(stderr, "usage: %s\nTry 'korvex %s%s--help' for more information.\n", usage, command ? command : "",
                 command ? " " : "");
    std::exit(2);
}

std::string diag_name(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    // The bytes are unsigned, so bytes above 0x7f are copied as they are; for example, ESC (0x1b)
    // becomes "\033".
    for (unsigned char c : name) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
