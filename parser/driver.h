// What every language handler shares: option flags, the output target, the
// tag record, the exclusion list and the diagnostic printers.
#pragma once

// die, die_with_code, warning, debug_print, opt_debug, die_exit_hook
#include "util/diag.h"

extern int opt_begin_block;
extern int opt_define;
extern int opt_end_block;
extern int opt_no_tags;
extern int opt_reference;
extern int opt_symbol;
extern int opt_typedef;
extern int opt_verbose;
extern int opt_warning;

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

int is_notfunction(const char *name);

// The whole program: options, environment, then each file to its handler.
int driver_main(int argc, char **argv);
