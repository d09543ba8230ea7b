#include "korvex/indexer/splice.h"

#include "korvex/indexer/tally.h"
#include "korvex/store/chunk.h"
#include "korvex/store/order.h"
#include "korvex/sys/diag.h"
#include "korvex/sys/io.h"
#include "korvex/sys/proc.h"
#include "korvex/sys/signals.h"
#include "korvex/sys/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include <unistd.h>

namespace {
// Byte ranges [first, second) of records, per chunk of a sorted file.
using splice_ranges = std::vector<std::vector<std::pair<size_t, size_t>>>;
}  // namespace

// Whether LINE, a record of the last index, is one of a dropped path.
static bool splice_is_dropped(const splice_plan &plan, std::string_view line)
{
    record_fields fields;
    return record_parse(line, fields, plan.known) && plan.dropped.count(fields.path);
}

// The whole line around the byte AT of DATA, with its newline.
static std::pair<size_t, size_t> splice_line_at(std::string_view data, size_t at)
{
    size_t start = at;
    while (start > 0 && data[start - 1] != '\n')
        --start;
    size_t nl = data.find('\n', at);
    return {start, nl == std::string_view::npos ? data.size() : nl + 1};
}

// The records of a dropped path in DATA, found by a search for each path
// as " PATH " (the blank before a path and the padding or blank after it);
// only the lines found are parsed. Paths are long and their bytes varied:
// a Horspool search skips most of the bytes.
static void splice_search(const splice_plan &plan, std::string_view data, std::vector<std::pair<size_t, size_t>> &lines)
{
    for (std::string_view path : plan.dropped) {
        std::string needle = " " + std::string(path) + " ";
        std::boyer_moore_horspool_searcher search(needle.begin(), needle.end());
        for (size_t at = 0; at < data.size();) {
            const char *hit = std::search(data.data() + at, data.data() + data.size(), search);
            if (hit == data.data() + data.size())
                break;
            auto [start, end] = splice_line_at(data, static_cast<size_t>(hit - data.data()));
            std::string_view line = data.substr(start, end - start - (data[end - 1] == '\n'));
            if (splice_is_dropped(plan, line))
                lines.emplace_back(start, end);
            at = end;
        }
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
}

// The records of OLD whose path is dropped, by a look at every chunk: with
// a few paths a search for each, with many a parse of every line. Chunks
// without any are unmapped.
static splice_ranges splice_scan(const splice_plan &plan, chunk_file &old)
{
    splice_ranges all(old.sizes.size());
    for (size_t c = 0; c < old.sizes.size(); ++c) {
        signals_poll();
        std::string_view data = chunk_data(old, c);
        std::vector<std::pair<size_t, size_t>> &lines = all[c];
        if (plan.dropped.size() <= 16) {
            splice_search(plan, data, lines);
        } else {
            for (size_t at = 0; at < data.size();) {
                size_t start = at;
                std::string_view line = text_next_line(data, at);
                if (splice_is_dropped(plan, line))
                    lines.emplace_back(start, std::min(at, data.size()));
            }
        }
        if (lines.empty())
            chunk_unmap(old, c);
    }
    return all;
}

// The records of OLD whose path is dropped, found without reading every
// chunk: under each name of the new records ADDED, those of each path, by
// binary search. That is all of them when their number is the one the
// manifest has for the path (EXPECTED); false when it is not, or when a
// path has no key of its own or there are many paths.
static bool splice_find(const splice_plan &plan, chunk_file &old, std::string_view added,
                        const std::unordered_map<std::string, long long> &expected, splice_ranges &gone)
{
    if (plan.dropped.size() > 16)
        return false;
    for (std::string_view path : plan.dropped)
        if (path.find_first_of(" \t") != std::string_view::npos ||
            std::find(plan.shared_keys.begin(), plan.shared_keys.end(), path) != plan.shared_keys.end())
            return false;
    std::vector<std::string_view> names;
    for (size_t at = 0; at < added.size();) {
        std::string_view name = record_name(text_next_line(added, at));
        if (names.empty() || names.back() != name)
            names.push_back(name);
    }
    gone.assign(old.sizes.size(), {});
    for (std::string_view path : plan.dropped) {
        auto want = expected.find(std::string(path));
        long long found = 0;
        for (std::string_view name : names) {
            chunk_pos pos = chunk_first_past(old, [&](std::string_view record) {
                std::string_view n = record_name(record);
                return n != name ? n > name : record_sort_path(record) >= path;
            });
            std::string_view line;
            while (chunk_next(old, pos, line) && record_name(line) == name && record_sort_path(line) == path) {
                size_t start = static_cast<size_t>(line.data() - chunk_data(old, pos.chunk).data());
                gone[pos.chunk].emplace_back(start, std::min(pos.offset, old.sizes[pos.chunk]));
                ++found;
            }
        }
        if (found != (want == expected.end() ? 0 : want->second)) {
            gone.clear();
            return false;
        }
    }
    for (auto &lines : gone) {
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    }
    return true;
}

// Of the names whose records an update drops or adds ({dropped, added}):
// whether one of them is defined now and was not before, or the reverse.
static bool splice_names_differ(chunk_file &old, const std::unordered_map<std::string, std::pair<long, long>> &names)
{
    for (const auto &[name, delta] : names) {
        long before = 0;
        chunk_pos pos = chunk_lower_bound(old, name);
        std::string_view line;
        while (chunk_next(old, pos, line) && record_name(line) == name)
            ++before;
        if ((before > 0) != (before - delta.first + delta.second > 0))
            return true;
    }
    return false;
}

namespace {

// The new records in order, each with the place among the old ones where
// it goes, counted as it is taken.
struct splice_adds {
    std::string_view data;
    chunk_file &old;
    sorted_output output;
    std::unordered_map<std::string, std::pair<long, long>> *names;

    splice_adds(std::string_view d, chunk_file &o, sorted_output out,
                std::unordered_map<std::string, std::pair<long, long>> *n)
        : data(d), old(o), output(out), names(n)
    {
        advance();
    }
    size_t next = 0;
    std::string_view record;
    chunk_pos at;
    bool more = false;

    void advance()
    {
        more = next < data.size();
        if (!more)
            return;
        record = text_next_line(data, next);
        at = chunk_upper_bound(old, record);
        if (names)
            ++(*names)[std::string(record_name(record))].second;
    }
    bool due(size_t chunk, size_t offset) const { return more && at.chunk == chunk && at.offset <= offset; }
};

}  // namespace

// Chunk C of OLD written again: its records but those GONE, with the new
// records that go among them.
static void splice_chunk(chunk_writer &w, chunk_file &old, size_t c, const std::vector<std::pair<size_t, size_t>> &gone,
                         splice_adds &adds)
{
    std::string_view data = chunk_data(old, c);
    size_t at = 0, g = 0, count = 0;
    for (;;) {
        while (adds.due(c, at)) {
            chunk_add(w, adds.record);
            adds.advance();
            if ((++count & 0xfff) == 0)
                signals_poll();
        }
        if (at >= data.size())
            break;
        size_t start = at;
        std::string_view line = text_next_line(data, at);
        if (g < gone.size() && gone[g].first == start) {
            ++g;
            if (adds.names)
                ++(*adds.names)[std::string(record_name(line))].first;
        } else {
            chunk_add(w, line);
        }
    }
    chunk_unmap(old, c);
}

void splice_output(const splice_plan &plan, sorted_output output, const std::string &old_dir, uint64_t digest,
                   const std::string &work, size_t chunk_average, bool *names_differ)
{
    const char *name = OUTPUT_NAMES[output];
    std::string target = work + "/" + name;
    std::string fresh = target + ".new";
    if (rename(target.c_str(), fresh.c_str()) != 0)
        diag_die("cannot write '%s': %s", diag_name(fresh).c_str(), std::strerror(errno));
    chunk_file old = chunk_open(old_dir, digest);
    if (!old.present)
        diag_die("the index has no %s: make it again with 'korvex index'", name);
    io_mapping added;
    if (!io_map_file(fresh, added, IO_MAP_PRIVATE))
        diag_die("cannot read '%s': %s", diag_name(fresh).c_str(), std::strerror(errno));
    splice_ranges gone;
    if (!splice_find(plan, old, added.bytes(), plan.expected[output], gone))
        gone = splice_scan(plan, old);

    std::unordered_map<std::string, std::pair<long, long>> names;
    splice_adds adds(added.bytes(), old, output, names_differ ? &names : nullptr);
    chunk_writer w;
    chunk_begin(w, target, chunk_average);
    for (size_t c = 0; c < old.sizes.size(); ++c) {
        if ((c & 0xff) == 0)
            signals_poll();
        if (gone[c].empty() && !(adds.more && adds.at.chunk == c)) {
            chunk_take(w, old, c);
            chunk_unmap(old, c);
        } else {
            splice_chunk(w, old, c, gone[c], adds);
        }
    }
    while (adds.more) {
        chunk_add(w, adds.record);
        adds.advance();
    }
    chunk_end(w);
    tally_written(output, w.records, w.bytes, w.digest);
    if (names_differ)
        *names_differ = splice_names_differ(old, names);
    unlink(fresh.c_str());
}
