// What an indexing run counts for the manifest and its summary: the
// records of each file in each sorted output (STATS), as the parsers
// report them file by file (kdefs-parser --per-file-counts), and the
// records and bytes of each sorted file written.
#pragma once

#include "korvex/store/manifest.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The files of the list start with COUNTS (one a file: the last index's,
// for korvex update; none: zeros).
void tally_start(std::vector<output_counts> counts, size_t files);
// File F gave N records in OUTPUT.
void tally_set(size_t f, sorted_output output, long long n);
// The records of file F.
output_counts tally_file(size_t f);

// The sorted file OUTPUT was written with RECORDS records of BYTES bytes,
// with a list of digest DIGEST.
void tally_written(sorted_output output, long long records, long long bytes, uint64_t digest);
// Its records, bytes and list's digest (0 when not written).
long long tally_records(sorted_output output);
long long tally_bytes(sorted_output output);
uint64_t tally_digest(sorted_output output);
