// Opening and reading the files the parsers read.
#pragma once

#include <sys/types.h>

#include <cstddef>

// A descriptor open for reading on path, or -1 when it cannot be opened or
// is not a regular file. A FIFO or a device is refused without waiting for
// a writer or reading it; a directory too, whose first read would fail and
// pass for an empty file. The size the system gives for the file is stored
// into *size unless size is nullptr.
int open_regular_file(const char *path, off_t *size = nullptr);

// Reads from fd into buf, at most room bytes, until the room is full or the
// file ends. A read that comes back short once at least expect bytes are in
// is taken for the end, as a regular file of that size has no more: a file
// read whole into room for one byte more than its size costs one read. With
// expect 0 (a size of 0 is what some generated files report) every read
// goes on to one that returns nothing. Returns the count read; a read error
// stops there and sets *failed.
size_t read_up_to(int fd, char *buf, size_t room, size_t expect, bool *failed);
