// Opening the files the parsers read.
#pragma once

// A descriptor open for reading on path, or -1 when it cannot be opened or
// is not a regular file. A FIFO or a device is refused without waiting for
// a writer or reading it; a directory too, whose first read would fail and
// pass for an empty file.
int open_regular_file(const char *path);
