// The sizes and switches the environment sets for indexing, each variable
// read once:
//   KORVEX_CHUNK_BYTES       the average chunk size of a new index
//   KORVEX_MERGE_PART_BYTES  the size from which a merge is cut into parts
//   KORVEX_SORT_MEMORY       the bytes of sorted shards kept in memory
//   KORVEX_TIMING            print the phases' times after the summary
#pragma once

#include <cstddef>

struct index_settings {
    size_t chunk_average = 0;  // 0: not set
    size_t merge_part_bytes = size_t{64} << 20;
    size_t sort_memory = 0;
    bool timing = false;
};

// Reads the variables; dies on a value that is no size in its range.
// KORVEX_CHUNK_BYTES is read only for a NEW_INDEX (an update keeps its
// index's chunks).
void settings_load(bool new_index);
const index_settings &settings();
