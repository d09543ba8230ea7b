// What an indexing run counts for the manifest and its summary: the
// records of each file in each sorted output (STATS), and the records and
// bytes of each sorted file written.
//
// A file's records are counted by its path up to its first blank ("./"
// included), the path as the sorter's third key sees it, since that is
// how korvex update finds them again.
#pragma once

#include "korvex/store/manifest.h"

#include <string>
#include <string_view>
#include <vector>

// A full pass of OUTPUT starts: its counts are every record of each file.
void tally_restart(sorted_output output);
// BASE (one a file of the list) holds the last index's counts, which the
// counts of the outputs not restarted change.
void tally_set_base(std::vector<output_counts> base);
// N more records (or fewer) of the path KEY in OUTPUT. Any thread.
void tally_add(sorted_output output, std::string_view key, long long n);
// The records of the file F of the list, whose path is PATH (without "./").
output_counts tally_file(size_t f, const std::string &path);

// The sorted file OUTPUT was written with RECORDS records of BYTES bytes.
void tally_written(sorted_output output, long long records, long long bytes);
// Its records and bytes (0 when not written).
long long tally_records(sorted_output output);
long long tally_bytes(sorted_output output);
