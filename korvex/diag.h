// Messages of the korvex command: every one is "korvex: " and a line on
// standard error; errors end the process with status 1, usage errors with 2.
#pragma once

#include <string>
#include <string_view>

[[noreturn]] [[gnu::format(printf, 1, 2)]] void diag_die(const char *fmt, ...);
[[gnu::format(printf, 1, 2)]] void diag_warn(const char *fmt, ...);
// "usage: ..." and where to read more (the help of COMMAND, when given),
// then status 2.
[[noreturn]] void diag_usage(const char *usage, const char *command = nullptr);

// A file name as messages show it: one line whatever its bytes (a newline
// is written "\n", other control bytes "\ooo", a backslash "\\").
std::string diag_name(std::string_view name);

// Called before a fatal exit, so that an interrupted index removes its
// work directory; the index module sets it.
extern void (*diag_cleanup)();
