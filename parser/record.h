// The tag record and the option flags that decide which records a run
// prints. Every language handler writes through here; nothing here knows
// the languages.
#pragma once

// The name in the program's messages, whatever path it was started by.
inline constexpr const char *PROGNAME = "kdefs-parser";

extern int opt_begin_block;
extern int opt_define;
extern int opt_end_block;
extern int opt_no_tags;
extern int opt_reference;
extern int opt_symbol;
extern int opt_typedef;
extern int opt_verbose;
// -x: also the definitions that the classic rules leave out (and, in -r and
// -s, the names that follow from them).
extern int opt_extended;

inline constexpr int TARGET_DEF = 1;
inline constexpr int TARGET_REF = 2;
inline constexpr int TARGET_SYM = 3;

inline int output_target() { return opt_symbol ? TARGET_SYM : opt_reference ? TARGET_REF : TARGET_DEF; }

// One tag record "%-16s %4ld %-16s %s\n" on standard output (buffered).
void put_tag(const char *name, long lineno, const char *path, const char *line_image);
// The first three fields only, "%-16s %4ld %-16s ", for handlers that print
// the line image themselves.
void put_tag_head(const char *name, long lineno, const char *path);

// Gives standard output a large buffer: records are written a few at a time
// and flushed only when it fills.
void record_open_output();
// Writes out what is buffered; false when standard output had a write error.
bool record_flush();
