/*
 * Reads the indexing variables from the environment into one static index_settings, which
 * settings() returns by reference. Until settings_load runs, settings() holds only the struct's
 * defaults, and run_begin takes sort_memory from it.
 */
#include "korvex/indexer/settings.h"

#include "korvex/store/manifest.h"
#include "korvex/sys/diag.h"
#include "korvex/sys/text.h"

#include <cstdlib>
#include <string_view>

#include <unistd.h>

static index_settings settings_read;

void settings_load(bool new_index)
{
    index_settings &s = settings_read;
    // For an update this variable is not read, and chunk_average stays 0.
    if (const char *bytes = std::getenv("KORVEX_CHUNK_BYTES");
        new_index && bytes && !manifest_chunk_bytes(bytes, &s.chunk_average))
        diag_die("KORVEX_CHUNK_BYTES is not a size from 64 to 1073741824: '%s'", diag_name(bytes).c_str());
    const char *timing = std::getenv("KORVEX_TIMING");
    s.timing = timing && *timing;
    if (const char *bytes = std::getenv("KORVEX_MERGE_PART_BYTES");
        bytes && !text_size(bytes, 1, size_t{1} << 40, &s.merge_part_bytes))
        diag_die("KORVEX_MERGE_PART_BYTES is not a size from 1 to 1099511627776: '%s'", diag_name(bytes).c_str());
    // Sorted shards stay in memory up to a quarter of the machine's.
    s.sort_memory = static_cast<size_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<size_t>(sysconf(_SC_PAGESIZE)) / 4;
    // A set value replaces the quarter, and 0 is accepted.
    if (const char *bytes = std::getenv("KORVEX_SORT_MEMORY");
        bytes && !text_size(bytes, 0, size_t{1} << 50, &s.sort_memory))
        diag_die("KORVEX_SORT_MEMORY is not a size in bytes: '%s'", diag_name(bytes).c_str());
}

const index_settings &settings() { return settings_read; }
