// Sorting: batches sorted in memory, on the worker thread when
// it is free, and written to the output or as runs to temporary files,
// which merge_files then merges.
#pragma once

#include <cstddef>
#include <cstdio>

#include "sort/lines.h"

// Sizes for an order that is total (see run_sizes in runs.cpp): two batches
// of 2 MiB and 49152 lines being sorted at once (each with a table and half
// a table of scratch) keep the peak under 16 MB.
inline constexpr std::ptrdiff_t WIDE_BUFFER_SIZE = (std::ptrdiff_t{1} << 21) + 1;
inline constexpr std::ptrdiff_t WIDE_TABLE_SIZE = 24576;
inline constexpr std::ptrdiff_t WIDE_LINE_LIMIT = 49152;

// Stable merge sort of n lines by line_compare's order, with scratch room
// for at least n / 2 lines.
void sort_line_array(line_rec *lines, std::ptrdiff_t n, line_rec *scratch);
void sort_files(const char **names, int n, FILE *out, const char *out_name);
// Waits for a batch in progress on the worker thread: called before the
// run ends on an error.
void runs_quiesce();
