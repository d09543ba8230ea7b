// Messages of the korvex command: every one is "korvex: " and a line on
// standard error; errors end the process with status 1, usage errors with 2.
//
// Only the main thread ends the process. A fatal error on another thread
// (diag_die there, or an exception such as a failed allocation) ends that
// thread's task by the exception diag_fatal; whoever runs the task passes
// it on (sys/pool), and the main thread reports the first such error and
// exits, once, after the cleanup.
#pragma once

#include <exception>
#include <string>
#include <string_view>

struct diag_fatal {
    std::string message;  // without "korvex: " and the newline
};

[[noreturn]] [[gnu::format(printf, 1, 2)]] void diag_die(const char *fmt, ...);
[[gnu::format(printf, 1, 2)]] void diag_warn(const char *fmt, ...);
// A line that tells what korvex does ("korvex: " and the text).
[[gnu::format(printf, 1, 2)]] void diag_note(const char *fmt, ...);
// "usage: ..." and where to read more (the help of COMMAND, when given),
// then status 2.
[[noreturn]] void diag_usage(const char *usage, const char *command = nullptr);

// MESSAGE as diag_die prints it (on the main thread: the cleanup, which
// ends the children, then the message, last, then status 1; elsewhere:
// thrown as diag_fatal).
[[noreturn]] void diag_fail(const std::string &message);
// The message of an exception: diag_fatal's own, "out of memory" for a
// failed allocation, the system's text for a system error.
std::string diag_describe(const std::exception_ptr &error);

// Called once before a fatal exit or an exit by a signal, so that an
// interrupted command removes what it made; the commands set it.
void diag_on_exit(void (*cleanup)());
// Runs the cleanup set, once (later calls do nothing).
void diag_cleanup();

// A file name as messages show it: one line whatever its bytes (a newline
// is written "\n", other control bytes "\ooo", a backslash "\\").
std::string diag_name(std::string_view name);
