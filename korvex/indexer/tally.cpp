/*
 * Keeps the per-file counts and the per-output totals behind one mutex, because parser tasks on
 * pool threads set file counts while the main thread reads them for the manifest and the summary.
 */
#include "korvex/indexer/tally.h"

#include <mutex>

static std::mutex tally_mutex;
static std::vector<output_counts> tally_files;
static long long tally_record_total[OUTPUT_COUNT];
static long long tally_byte_total[OUTPUT_COUNT];
static uint64_t tally_digests[OUTPUT_COUNT];

void tally_start(std::vector<output_counts> counts, size_t files)
{
    std::lock_guard<std::mutex> lock(tally_mutex);
    tally_files = std::move(counts);
    // resize pads missing files with zeros and cuts counts beyond FILES.
    tally_files.resize(files, output_counts{});
}

void tally_set(size_t f, sorted_output output, long long n)
{
    std::lock_guard<std::mutex> lock(tally_mutex);
    // F must be below the FILES given to tally_start.
    tally_files[f][output] = n;
}

output_counts tally_file(size_t f)
{
    std::lock_guard<std::mutex> lock(tally_mutex);
    return tally_files[f];
}

void tally_written(sorted_output output, long long records, long long bytes, uint64_t digest)
{
    std::lock_guard<std::mutex> lock(tally_mutex);
    // Each call replaces the output's totals; it does not add to them.
    tally_record_total[output] = records;
    tally_byte_total[output] = bytes;
    tally_digests[output] = digest;
}

uint64_t tally_digest(sorted_output output)
{
    std::lock_guard<std::mutex> lock(tally_mutex);
    return tally_digests[output];
}

long long tally_records(sorted_output output)
{
    std::lock_guard<std::mutex> lock(tally_mutex);
    return tally_record_total[output];
}

long long tally_bytes(sorted_output output)
{
    std::lock_guard<std::mutex> lock(tally_mutex);
    return tally_byte_total[output];
}
