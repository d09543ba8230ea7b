// The tag record output. Every language handler writes through here;
// nothing here knows the languages.
#pragma once

#include "parser/kinds.h"

#include <cstddef>
#include <cstdio>

// The name in the program's messages, whatever path it was started by.
inline constexpr const char *PROGNAME = "kdefs-parser";

// One tag record "%-16s %4ld %-16s %s\n" on the output of its kind (a
// TARGET_ of parser/options.h): standard output, or the file of
// --output-symbols for the symbols. Under --kinds the name of KIND and a
// blank follow the path. Records gather in a buffer of the program's own,
// written out as it fills.
void put_tag(int target, const char *name, long lineno, const char *path, const char *line_image,
             tag_kind kind = KIND_NONE);
// The same with a line image of image_len bytes, not NUL-terminated.
void put_tag_n(int target, const char *name, long lineno, const char *path, const char *image, size_t image_len,
               tag_kind kind = KIND_NONE);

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

// Opens the file of --unopened for writing (made empty); false when it
// cannot be.
bool record_open_unopened_output(const char *path);
// Every handler calls it for a file it cannot open (or that is no regular
// file), and returns. Without --unopened the run ends with "'%s' cannot
// open." (status 1); with it, the path goes to that option's file, followed
// by a NUL byte, and the run goes on with the next file.
void record_unopened(const char *path);
// Writes out and closes the file of --unopened (if open); false when it had
// a write error.
bool record_close_unopened_output();

// Opens the file of --per-file-counts for writing (made empty); false when
// it cannot be.
bool record_open_counts_output(const char *path);
// The driver calls it after each file argument: with --per-file-counts, a
// line of the records the file gave ("N", or "N M" with --output-symbols:
// standard output's, then the symbols file's), so that a caller knows
// which records are whose without reading their paths.
void record_file_done();
// Writes out and closes the file of --per-file-counts (if open); false
// when it had a write error.
bool record_close_counts_output();
