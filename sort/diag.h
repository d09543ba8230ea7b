// Diagnostics and memory, and the one exit of the program.
#pragma once

#include <cstddef>

void report_error(int status, int errnum, const char *format, ...) __attribute__((format(printf, 3, 4)));
// A failure that may leave temporary files: report, remove them, exit 2.
[[noreturn]] void fail_with_cleanup(int errnum, const char *format, ...) __attribute__((format(printf, 2, 3)));
void finish_stdout(int status);
void *alloc_or_die(std::size_t size);
void *realloc_or_die(void *ptr, std::size_t size);
[[noreturn]] void out_of_memory();
// Step 6 of a run: from now on memory exhaustion removes temporary files.
void register_memory_failure_action();

// Every exit of the program goes through here. A fuzz target or a test sets
// the hook to turn exits into exceptions; the hook must not return.
extern void (*sort_exit_hook)(int status);
[[noreturn]] void sort_exit(int status);
