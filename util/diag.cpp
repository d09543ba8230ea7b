#include "util/diag.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

int opt_debug;
int opt_warning;
void (*die_exit_hook)(int status);

namespace {

const char *program_name;
void (*flush_output)();

// Standard error is unbuffered: a message is put together here and written
// at once, so that it costs one write whatever its length.
std::string line;

__attribute__((format(printf, 2, 0))) void append_format(std::string &out, const char *fmt, va_list ap)
{
    char small[512];
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    if (n < 0) {
        va_end(again);
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<size_t>(n));
    } else {
        size_t at = out.size();
        out.resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data() + at, static_cast<size_t>(n) + 1, fmt, again);
        out.resize(at + static_cast<size_t>(n));
    }
    va_end(again);
}

void write_line(std::string &out)
{
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
}

[[noreturn]] __attribute__((format(printf, 2, 0))) void vdie(int status, const char *fmt, va_list ap)
{
    // Memory may be what ran out: the message is put together on the stack
    // and written at once (so that the messages of programs sharing one
    // standard error do not mix), or piece by piece when it is too long.
    char buf[8192];
    va_list again;
    va_copy(again, ap);
    int head = program_name != nullptr ? std::snprintf(buf, sizeof buf, "%s: ", program_name) : 0;
    int body = head >= 0 && static_cast<size_t>(head) < sizeof buf
                   ? std::vsnprintf(buf + head, sizeof buf - static_cast<size_t>(head), fmt, ap)
                   : -1;
    if (body >= 0 && static_cast<size_t>(head + body) + 1 < sizeof buf) {
        buf[head + body] = '\n';
        std::fwrite(buf, 1, static_cast<size_t>(head + body) + 1, stderr);
    } else {
        if (program_name != nullptr)
            std::fprintf(stderr, "%s: ", program_name);
        std::vfprintf(stderr, fmt, again);
        std::fputc('\n', stderr);
    }
    va_end(again);
    diag_exit(status);
}

}  // namespace

void diag_setup(const char *name, void (*before_exit)())
{
    program_name = name;
    flush_output = before_exit;
    // Containers that cannot grow end the run as every other allocation does.
    std::set_new_handler(die_short_of_memory);
}

// A fatal end: what was written so far stays written, and nothing else runs
// (no exit handlers, so no leak report for the buffers of an abandoned parse).
void diag_exit(int status)
{
    if (die_exit_hook != nullptr)
        die_exit_hook(status);
    if (flush_output != nullptr)
        flush_output();
    _exit(status);
}

void die(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vdie(1, fmt, ap);
}

void die_with_code(int code, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vdie(code, fmt, ap);
}

void die_short_of_memory() { die("short of memory."); }

void warning(const char *fmt, ...)
{
    if (!opt_warning)
        return;
    va_list ap;
    va_start(ap, fmt);
    line.assign("Warning: ");
    append_format(line, fmt, ap);
    va_end(ap);
    write_line(line);
}

void debug_print_line(long lineno, int level, const char *text)
{
    char number[32];
    int n = std::snprintf(number, sizeof number, "[%04ld]", lineno);
    line.assign(number, static_cast<size_t>(n));
    for (int i = 0; i < level; i++)
        line.append("    ", 4);
    line.append(text);
    write_line(line);
}
