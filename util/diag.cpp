#include "util/diag.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "util/token.h"

int opt_debug;
void (*die_exit_hook)(int status);

namespace {

const char *program_name;
void (*flush_output)();

[[noreturn]] __attribute__((format(printf, 2, 0))) void vdie(int status, const char *fmt, va_list ap)
{
    if (program_name != nullptr)
        std::fprintf(stderr, "%s: ", program_name);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
    diag_exit(status);
}

}  // namespace

void diag_setup(const char *name, void (*before_exit)())
{
    program_name = name;
    flush_output = before_exit;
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

void warning(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::fputs("Warning: ", stderr);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
    va_end(ap);
}

void debug_print(int level, const char *text)
{
    if (!opt_debug)
        return;
    std::fprintf(stderr, "[%04ld]", token_lineno);
    for (int i = 0; i < level; i++)
        std::fputs("    ", stderr);
    std::fprintf(stderr, "%s\n", text);
}
