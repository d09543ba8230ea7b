// Merging: passes over sorted files, as wide as descriptors
// allow, and the merge of open streams, whose blocks the reader thread reads
// ahead.
#pragma once

#include <cstdio>

inline constexpr int MERGE_FAN_IN = 16;
// The widest merge for an order that is total: two blocks of about 28 KiB
// for each input (one read ahead) keep it under 11 MB.
inline constexpr int WIDE_FAN_IN = 192;

void merge_files(const char **names, int n, FILE *out, const char *out_name);
// Merges n open streams (read errors reported under their names).
void merge_streams(FILE **streams, const char **names, int n, FILE *out, const char *out_name);
// Stops a merge's reader thread: called before the run ends on an error.
void merge_quiesce();
