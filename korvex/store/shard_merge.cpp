// The merge of sorted shards, and the cuts that split a merge into parts.
#include "korvex/store/shard.h"

#include <algorithm>
#include <cstring>

namespace {

struct shard_cursor {
    const char *p, *end;
    shard_records records;
    size_t index;         // of the next record
    record_keyed record;  // the current record, without its newline
    record_meta meta;
    bool next()
    {
        if (p >= end)
            return false;
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        record = record_keys(std::string_view(p, static_cast<size_t>(nl - p)));
        meta = shard_meta_of(records, index++);
        p = nl + 1;
        return true;
    }
};

}  // namespace

bool shard_merge(const std::vector<std::string> &files,
                 const std::function<void(const record_keyed &, const record_meta &)> &each,
                 const std::atomic<bool> &stop, const std::string *from, const std::string *to)
{
    std::vector<shard_bytes> inputs;
    inputs.reserve(files.size());
    std::vector<shard_cursor> cursors;
    for (const std::string &f : files) {
        inputs.push_back(shard_open(f, false));
        shard_records records = shard_view(inputs.back());
        const char *data = records.lines.data();
        size_t size = records.lines.size();
        size_t begin = from ? record_lower_bound_line(data, size, *from) : 0;
        size_t end = to ? record_lower_bound_line(data, size, *to) : size;
        // The metas go with the records by their number.
        auto index = static_cast<size_t>(std::count(data, data + begin, '\n'));
        cursors.push_back({data + begin, data + std::max(begin, end), records, index, {}, {}});
    }
    // A heap of the inputs by their current records (the earlier input
    // first among equal ones). The input on top gives records as long as
    // they do not sort after the runner-up's: runs of one name and of
    // neighbouring paths come from one shard.
    auto after = [&](size_t a, size_t b) {
        int c = record_compare_keys(cursors[a].record, cursors[b].record);
        return c != 0 ? c > 0 : a > b;
    };
    std::vector<size_t> heap;
    for (size_t i = 0; i < cursors.size(); ++i)
        if (cursors[i].next())
            heap.push_back(i);
    std::make_heap(heap.begin(), heap.end(), after);
    size_t count = 0;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), after);
        size_t top = heap.back();
        heap.pop_back();
        shard_cursor &c = cursors[top];
        bool more = true;
        do {
            each(c.record, c.meta);
            if ((++count & 0xffff) == 0 && stop)
                return false;
            more = c.next();
        } while (more && (heap.empty() || !after(top, heap.front())));
        if (more) {
            heap.push_back(top);
            std::push_heap(heap.begin(), heap.end(), after);
        }
    }
    return true;
}

// Samples of a sorted shard B: a record at even steps through it, cut to
// at most SHARD_CUT_MAX bytes, each with the bytes of the steps it stands
// for. A long record that several steps fall in is one sample, found once.
static void shard_sample(std::string_view b, size_t steps, std::vector<std::pair<std::string, size_t>> &samples)
{
    const char *data = b.data();
    size_t step = std::max<size_t>(1, b.size() / steps);
    size_t end = 0;  // of the record sampled last
    for (size_t at = 0; at < b.size(); at += step) {
        size_t weight = std::min(step, b.size() - at);
        if (at < end) {
            samples.back().second += weight;
            continue;
        }
        const void *before = at > end ? memrchr(data + end, '\n', at - end) : nullptr;
        size_t start = before ? static_cast<size_t>(static_cast<const char *>(before) - data) + 1 : end;
        const char *nl = static_cast<const char *>(std::memchr(data + at, '\n', b.size() - at));
        end = static_cast<size_t>(nl - data) + 1;
        samples.emplace_back(std::string(data + start, std::min<size_t>(end - 1 - start, SHARD_CUT_MAX)), weight);
    }
}

std::vector<std::string> shard_cuts(const std::vector<std::string> &files, size_t parts)
{
    // The cuts are samples where the bytes before them reach each part's
    // share, in order and each past the one before: a cut need not be a
    // record, since a part takes the records from its cut to the next.
    constexpr size_t STEPS = 256;
    std::vector<std::pair<std::string, size_t>> samples;
    size_t total = 0;
    for (const std::string &f : files) {
        shard_bytes b = shard_open(f, false);
        std::string_view lines = shard_view(b).lines;
        total += lines.size();
        shard_sample(lines, STEPS, samples);
    }
    std::sort(samples.begin(), samples.end(),
              [](const auto &a, const auto &b) { return record_compare(a.first, b.first) < 0; });
    std::vector<std::string> cuts;
    size_t before = 0;
    for (const auto &[record, bytes] : samples) {
        if (cuts.size() + 1 >= parts)
            break;
        if (before >= total / parts * (cuts.size() + 1) &&
            (cuts.empty() ? before > 0 : record_compare(cuts.back(), record) < 0))
            cuts.push_back(record);
        before += bytes;
    }
    return cuts;
}
