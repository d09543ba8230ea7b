#include "korvex/indexer/tally.h"

#include <functional>
#include <mutex>
#include <unordered_map>

namespace {
struct tally_key_hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using tally_counts = std::unordered_map<std::string, long long, tally_key_hash, std::equal_to<>>;
}  // namespace

static std::mutex tally_mutex;
static tally_counts tally_by_path[OUTPUT_COUNT];
static bool tally_whole[OUTPUT_COUNT];
static std::vector<output_counts> tally_base;
static long long tally_record_total[OUTPUT_COUNT];
static long long tally_byte_total[OUTPUT_COUNT];

void tally_restart(sorted_output output)
{
    std::lock_guard<std::mutex> lock(tally_mutex);
    tally_by_path[output].clear();
    tally_whole[output] = true;
}

void tally_set_base(std::vector<output_counts> base)
{
    std::lock_guard<std::mutex> lock(tally_mutex);
    tally_base = std::move(base);
}

void tally_add(sorted_output output, std::string_view key, long long n)
{
    std::lock_guard<std::mutex> lock(tally_mutex);
    tally_counts &counts = tally_by_path[output];
    auto it = counts.find(key);
    if (it == counts.end())
        counts.emplace(std::string(key), n);
    else
        it->second += n;
}

output_counts tally_file(size_t f, const std::string &path)
{
    std::lock_guard<std::mutex> lock(tally_mutex);
    std::string key = "./" + path.substr(0, path.find_first_of(" \t"));
    output_counts n{};
    for (int o = 0; o < OUTPUT_COUNT; ++o) {
        if (!tally_whole[o] && f < tally_base.size())
            n[o] = tally_base[f][o];
        auto it = tally_by_path[o].find(key);
        if (it != tally_by_path[o].end())
            n[o] += it->second;
    }
    return n;
}

void tally_written(sorted_output output, long long records, long long bytes)
{
    std::lock_guard<std::mutex> lock(tally_mutex);
    tally_record_total[output] = records;
    tally_byte_total[output] = bytes;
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
