// Diagnostics, the exit path and the memory wrappers.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sort/diag.h"

const char *program_name = "sort";

void (*sort_exit_hook)(int status) = nullptr;

// Set by register_failure_action. exit_with_cleanup and out_of_memory run it before leaving.
static void (*failure_action)() = nullptr;

void sort_exit(int status)
{
    // The hook runs first; exit is reached only if the hook returns.
    if (sort_exit_hook)
        sort_exit_hook(status);
    exit(status);
}

__attribute__((format(printf, 2, 0))) static void report_verror(int errnum, const char *format, va_list ap)
{
    // Flushes standard output first, so that earlier output comes before the message when both
    // streams share a terminal.
    fflush(stdout);
    fputs(program_name, stderr);
    fputs(": ", stderr);
    vfprintf(stderr, format, ap);
    // An errnum of 0 adds no system error text.
    if (errnum) {
        fputs(": ", stderr);
        fputs(strerror(errnum), stderr);
    }
    fputc('\n', stderr);
    fflush(stderr);
}

void report_error(int status, int errnum, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    report_verror(errnum, format, ap);
    va_end(ap);
    // A status of 0 only reports and returns. Any other status exits through sort_exit without
    // running the failure action.
    if (status)
        sort_exit(status);
}

void fail_with_cleanup(int errnum, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    report_verror(errnum, format, ap);
    va_end(ap);
    exit_with_cleanup(SORT_FAILURE);
}

void exit_with_cleanup(int status)
{
    if (failure_action)
        failure_action();
    sort_exit(status);
}

void finish_stdout(int status)
{
    // ferror catches a write that failed earlier; fclose catches a failing final flush. With a
    // status of 0, both only report.
    if (ferror(stdout))
        report_error(status, 0, "write error");
    if (fclose(stdout) != 0)
        report_error(status, errno, "write error");
}

void register_failure_action(void (*action)()) { failure_action = action; }

void out_of_memory()
{
    // The clean-up runs before the message, as it does in exit_with_cleanup.
    if (failure_action)
        failure_action();
    report_error(SORT_FAILURE, 0, "%s", "memory exhausted");
    sort_exit(SORT_FAILURE);  // not reached: report_error exits
}

void *alloc_or_die(std::size_t size)
{
    // A zero size is turned into one byte, so a null result can only mean memory is exhausted.
    void *p = malloc(size ? size : 1);
    if (!p)
        out_of_memory();
    return p;
}

void *realloc_or_die(void *ptr, std::size_t size)
{
    void *p = realloc(ptr, size ? size : 1);
    if (!p)
        out_of_memory();
    return p;
}
