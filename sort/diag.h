// Diagnostics and memory, and the one exit of the program.
#pragma once

#include <cstddef>

inline constexpr int SORT_FAILURE = 2;

// Every message begins with it: the program's name, as it was run.
extern const char *program_name;

void report_error(int status, int errnum, const char *format, ...) __attribute__((format(printf, 3, 4)));
// A failure that may leave temporary files: report, run the failure
// action, exit 2.
[[noreturn]] void fail_with_cleanup(int errnum, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The same after a message of the caller's own.
[[noreturn]] void exit_with_cleanup(int status);
void finish_stdout(int status);
void *alloc_or_die(std::size_t size);
void *realloc_or_die(void *ptr, std::size_t size);
[[noreturn]] void out_of_memory();
// Step 6 of a run: the clean-up (stopping the run's threads, removing its
// temporary files) that every later failure, memory exhaustion included,
// runs before the exit. It lives in the modules above this one.
void register_failure_action(void (*action)());

// Every exit of the program goes through here. A fuzz target or a test sets
// the hook to turn exits into exceptions; the hook must not return.
extern void (*sort_exit_hook)(int status);
[[noreturn]] void sort_exit(int status);
