// Fatal errors, warnings and parse traces, all on standard error. The program
// configures it once at start-up: its name for the prefix of fatal messages,
// and what must happen before a fatal end (writing out buffered output).
#pragma once

// Traces are written only while this is on (the --debug option).
extern int opt_debug;
// Warnings are written only while this is on (-w, or KDEFSWARNING set).
extern int opt_warning;

// name: prefix of fatal messages ("%s: "), none when null. before_exit: run
// before the process ends on a fatal error, when not null. From then on a
// container that cannot grow is a fatal "short of memory." too.
void diag_setup(const char *name, void (*before_exit)());

// Called by die and die_with_code with the exit status instead of ending the
// process when set; it must not return (a fuzz target longjmps out of it).
extern void (*die_exit_hook)(int status);

// Ends the process as a fatal error does, without a message.
[[noreturn]] void diag_exit(int status);

// "%s: " with the program name, the message and a newline; status 1.
[[noreturn]] void die(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The same, with the given status.
[[noreturn]] void die_with_code(int code, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The fatal error of an allocation that failed: "short of memory.".
[[noreturn]] void die_short_of_memory();
// Under -w: "Warning: ", the message and a newline.
void warning(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// A trace line: "[%04ld]" with lineno, four blanks per level, the text and
// a newline. Written whatever opt_debug says: the callers test it in line
// (see debug_print in util/token.h).
void debug_print_line(long lineno, int level, const char *text);
