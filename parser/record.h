// The tag record and the option flags that decide which records a run
// prints. Every language handler writes through here; nothing here knows
// the languages.
#pragma once

#include <cstddef>
#include <cstdio>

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

// Whether the symbols go to a file of their own.
bool record_symbol_output();

// The kinds of record, as bits: a run reports one kind, or references and
// symbols together (-r with --output-symbols), from one pass over each file.
// A handler asks wants() where it would report a kind, and names the kind
// it reports, which decides the output the record goes to.
inline constexpr int TARGET_DEF = 1;
inline constexpr int TARGET_REF = 2;
inline constexpr int TARGET_SYM = 4;

// The kinds this run reports: TARGET_DEF, TARGET_REF, TARGET_SYM, or
// TARGET_REF | TARGET_SYM.
inline int output_target()
{
    return opt_symbol ? TARGET_SYM : opt_reference ? TARGET_REF | (record_symbol_output() ? TARGET_SYM : 0) : TARGET_DEF;
}

inline bool wants(int targets, int target) { return (targets & target) != 0; }

// One tag record "%-16s %4ld %-16s %s\n" on the output of its kind:
// standard output, or the file of --output-symbols for the symbols. Records
// gather in a buffer of the program's own, written out as it fills.
void put_tag(int target, const char *name, long lineno, const char *path, const char *line_image);
// The same with a line image of image_len bytes, not NUL-terminated.
void put_tag_n(int target, const char *name, long lineno, const char *path, const char *image, size_t image_len);

// Makes standard output ready for records, which come to it in large
// blocks from the program's own buffer: the stream keeps no buffer of its own.
void record_open_output();
// Opens the file of --output-symbols for writing (made empty); false when it
// cannot be.
bool record_open_symbol_output(const char *path);
// Writes out the records buffered for standard output, and its own buffer;
// false when it had a write error.
bool record_flush();
// Writes out and closes the file of --output-symbols (if open); false when
// it had a write error.
bool record_close_symbol_output();
