// The line table: one whole file in memory, its lines by number, its text
// handed out in blocks to a scanner. One process-wide instance holds one file
// at a time, between linetable_open and linetable_close.
//
// Offsets and sizes are 64-bit, so a file of any size loads whole. A carriage
// return directly before a newline is dropped on loading; NUL bytes are plain
// text (lines are found and printed by their byte counts).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

// Loads path whole: 0, or -1 when it cannot be examined, opened or read
// (a directory, an I/O error); the caller then reports "'%s' cannot open.".
// The read position starts at the beginning of the text.
int linetable_open(const char *path);

// Copies the next min(size, bytes left) bytes of the text into buf and
// returns the count; -1 when nothing is left.
int64_t linetable_read(char *buf, int64_t size);

// The number of bytes linetable_read has still to hand out: a scanner that
// asks for them all at once copies the text once, in one piece.
int64_t linetable_left();

// Records that line lineno (from 1) starts at offset.
void linetable_put(int64_t offset, long lineno);

// The first byte of line lineno inside the text (stored into *offset unless
// offset is nullptr); nullptr for line 1 of an empty file. A line number
// beyond the last line is fatal.
const char *linetable_get(long lineno, int64_t *offset);

// The image of line lineno: its bytes without the newline.
std::string_view linetable_image(long lineno);

// Writes the image of line lineno and a newline to fp.
void linetable_print(FILE *fp, long lineno);

// The number of lines loaded (0 for an empty file or a closed table).
long linetable_lines();

// Frees the text and the offsets.
void linetable_close();
