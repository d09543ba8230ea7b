// The merge of sorted shards, and the cuts that split a merge into parts.
#include "korvex/store/shard.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr ptrdiff_t SHARD_AHEAD = 8;

// The records of a sorted shard in order: kept in memory, each split into
// its keys already, or read from its file's bytes.
struct shard_cursor {
    std::shared_ptr<const shard_memory> memory;
    const shard_entry *e = nullptr, *e_end = nullptr;
    const char *p = nullptr, *end = nullptr;
    shard_records records;
    size_t index = 0;     // of the next record
    record_keyed record;  // the current record, without its newline
    record_meta meta;
    bool next()
    {
        if (memory) {
            if (e >= e_end)
                return false;
            // The lines lie where the parser wrote them, not in order:
            // fetched ahead of their turn.
            if (e_end - e > SHARD_AHEAD)
                __builtin_prefetch(memory->base + e[SHARD_AHEAD].offset);
            record = e->keyed(memory->base);
            meta = e->meta;
            ++e;
            return true;
        }
        if (p >= end)
            return false;
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        record = record_keys(std::string_view(p, static_cast<size_t>(nl - p)));
        meta = shard_meta_of(records, index++);
        p = nl + 1;
        return true;
    }
};

// In the entries of M: the first that does not sort before LINE.
const shard_entry *shard_entry_bound(const shard_memory &m, const std::string &line)
{
    record_keyed key = record_keys(line);
    auto at = std::partition_point(m.entries.begin(), m.entries.end(), [&](const shard_entry &e) {
        return record_compare_keys(e.keyed(m.base), key) < 0;
    });
    return m.entries.data() + (at - m.entries.begin());
}

}  // namespace

bool shard_merge(const std::vector<std::string> &files,
                 const std::function<void(const record_keyed &, const record_meta &)> &each,
                 const std::atomic<bool> &stop, const std::string *from, const std::string *to)
{
    std::vector<shard_bytes> inputs;
    inputs.reserve(files.size());
    std::vector<shard_cursor> cursors(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        shard_cursor &c = cursors[i];
        if ((c.memory = shard_held_memory(files[i]))) {
            const shard_memory &m = *c.memory;
            c.e = from ? shard_entry_bound(m, *from) : m.entries.data();
            c.e_end = to ? shard_entry_bound(m, *to) : m.entries.data() + m.entries.size();
            c.e_end = std::max(c.e, c.e_end);
            continue;
        }
        inputs.push_back(shard_open(files[i], false));
        shard_records records = shard_view(inputs.back());
        const char *data = records.lines.data();
        size_t size = records.lines.size();
        size_t begin = from ? record_lower_bound_line(data, size, *from) : 0;
        size_t end = to ? record_lower_bound_line(data, size, *to) : size;
        // The metas go with the records by their number.
        c.records = records;
        c.index = static_cast<size_t>(std::count(data, data + begin, '\n'));
        c.p = data + begin;
        c.end = data + std::max(begin, end);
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

// The same of a sorted shard M kept in memory, by its records' lengths.
static void shard_sample(const shard_memory &m, size_t steps, std::vector<std::pair<std::string, size_t>> &samples)
{
    size_t step = std::max<size_t>(1, m.lines / steps);
    size_t at = 0, next = 0;
    for (const shard_entry &e : m.entries) {
        bool first = true;
        for (at += e.length; next < at && next < m.lines; next += step) {
            size_t weight = std::min(step, m.lines - next);
            if (first)
                samples.emplace_back(std::string(m.base + e.offset, std::min<size_t>(e.length - 1, SHARD_CUT_MAX)),
                                     weight);
            else
                samples.back().second += weight;
            first = false;
        }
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
        if (auto memory = shard_held_memory(f)) {
            total += memory->lines;
            shard_sample(*memory, STEPS, samples);
            continue;
        }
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
