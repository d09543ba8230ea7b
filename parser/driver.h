// What every language handler shares: option flags, the output target, the
// tag record, the exclusion list and the diagnostic printers.
#pragma once

extern int opt_begin_block;
extern int opt_define;
extern int opt_end_block;
extern int opt_no_tags;
extern int opt_reference;
extern int opt_symbol;
extern int opt_typedef;
extern int opt_verbose;
extern int opt_warning;
extern int opt_debug;

inline constexpr int TARGET_DEF = 1;
inline constexpr int TARGET_REF = 2;
inline constexpr int TARGET_SYM = 3;

inline int output_target()
{
    return opt_symbol ? TARGET_SYM : opt_reference ? TARGET_REF : TARGET_DEF;
}

// One tag record "%-16s %4ld %-16s %s\n" on standard output (buffered).
void put_tag(const char *name, long lineno, const char *path, const char *line_image);
// The first three fields only, "%-16s %4ld %-16s ", for handlers that print
// the line image themselves.
void put_tag_head(const char *name, long lineno, const char *path);

[[noreturn]] void die(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void die_with_code(int code, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void warning(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void debug_print(int level, const char *text);

int is_notfunction(const char *name);

// The whole program: options, environment, then each file to its handler.
int driver_main(int argc, char **argv);

// Called by die and die_with_code with the exit status instead of exit()
// when set; it must not return (a fuzz target longjmps out of it).
extern void (*die_exit_hook)(int status);
