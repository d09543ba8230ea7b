#include "korvex/indexer/splice.h"

#include "korvex/indexer/tally.h"
#include "korvex/store/order.h"
#include "korvex/store/shard.h"
#include "korvex/sys/diag.h"
#include "korvex/sys/signals.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include <unistd.h>

namespace {

// The records of the last index that leave, by chunk: their places in it.
using splice_gone = std::vector<std::vector<size_t>>;

// Whether an old record sorts after a new one. Its head (or raw line)
// mostly tells: only where the new record's line begins with the old one's
// head (paths that read alike, a path and another that is it, a blank and
// more) is the old record's image needed, from the last index's line store.
struct splice_order {
    const splice_plan &plan;
    std::string line;
    bool after(const sorted_entry &e, std::string_view added)
    {
        line.clear();
        sorted_head(line, e, *plan.old_paths);
        if (e.meta.flags & RECORD_OWN_IMAGE) {
            line.append(e.text);
        } else if (!(e.meta.flags & RECORD_RAW) && added.starts_with(line)) {
            std::string_view image;
            if (!plan.old_lines || !lines_line(*plan.old_lines, e.meta.rank, e.line, image))
                diag_die("the last index's line store lacks a line: make the index again with 'korvex index'");
            line.append(image);
        }
        return record_compare(line, added) > 0;
    }
};

}  // namespace

// The names of the new records, each once, in order.
static std::vector<std::string_view> splice_names(const shard_records &added)
{
    std::vector<std::string_view> names;
    for (size_t at = 0; at < added.lines.size();) {
        size_t nl = added.lines.find('\n', at);
        std::string_view name = record_name(added.lines.substr(at, nl - at));
        if (names.empty() || names.back() != name)
            names.push_back(name);
        at = nl + 1;
    }
    return names;
}

// The old records that leave, found without decoding every chunk: under
// each name of the new records, those of the files that leave. That is all
// of them when each such file's count is the one the manifest has for it;
// false when it is not.
static bool splice_find(const splice_plan &plan, sorted_output output, sorted_file &old, const shard_records &added,
                        splice_gone &gone)
{
    std::unordered_map<uint32_t, long long> found;
    gone.assign(old.chunks, {});
    for (std::string_view name : splice_names(added)) {
        sorted_pos pos = sorted_lower_bound(old, name);
        sorted_entry e;
        for (sorted_pos at = pos; sorted_next(old, at, e) && e.name == name;) {
            if (!plan.dropped[e.meta.rank])
                continue;
            gone[at.chunk].push_back(at.index - 1);
            ++found[e.meta.rank];
        }
    }
    for (uint32_t rank = 0; rank < plan.dropped.size(); ++rank)
        if (plan.dropped[rank] && found[rank] != plan.records[rank][output])
            return false;
    for (std::vector<size_t> &places : gone) {
        std::sort(places.begin(), places.end());
        places.erase(std::unique(places.begin(), places.end()), places.end());
    }
    return true;
}

// The old records that leave, by a look at every chunk.
static splice_gone splice_scan(const splice_plan &plan, sorted_file &old)
{
    splice_gone gone(old.chunks);
    for (size_t c = 0; c < old.chunks; ++c) {
        signals_poll();
        const std::vector<sorted_entry> &entries = sorted_chunk(old, c);
        for (size_t i = 0; i < entries.size(); ++i)
            if (plan.dropped[entries[i].meta.rank])
                gone[c].push_back(i);
    }
    return gone;
}

// Of the names whose records an update drops or adds ({dropped, added}):
// whether one of them is defined now and was not before, or the reverse.
static bool splice_names_differ(sorted_file &old, const std::unordered_map<std::string, std::pair<long, long>> &names)
{
    for (const auto &[name, delta] : names) {
        long before = 0;
        sorted_pos pos = sorted_lower_bound(old, name);
        sorted_entry e;
        while (sorted_next(old, pos, e) && e.name == name)
            ++before;
        if ((before > 0) != (before - delta.first + delta.second > 0))
            return true;
    }
    return false;
}

namespace {

// The new records in order, each with the chunk of the old records where it
// goes (the last whose first record does not sort after it).
struct splice_adds {
    const splice_plan &plan;
    const shard_records &records;
    sorted_file &old;
    std::unordered_map<std::string, std::pair<long, long>> *names;
    size_t at = 0, index = 0;
    std::string_view line;
    record_meta meta;
    size_t chunk = 0;
    bool more = false;

    splice_adds(const splice_plan &p, const shard_records &r, sorted_file &o,
                std::unordered_map<std::string, std::pair<long, long>> *n)
        : plan(p), records(r), old(o), names(n)
    {
        advance();
    }
    // Whether chunk M's first record sorts after the new one (its head
    // mostly tells, else the record itself).
    bool first_after(size_t m)
    {
        std::string_view first = sorted_first(old, m);
        if (!line.starts_with(first))
            return record_compare(first, line) > 0;
        sorted_chunk_buf buf;
        splice_order order{plan, {}};
        return order.after(sorted_chunk_into(old, m, buf).front(), line);
    }
    void advance()
    {
        more = at < records.lines.size();
        if (!more)
            return;
        size_t nl = records.lines.find('\n', at);
        line = records.lines.substr(at, nl - at);
        at = nl + 1;
        meta = shard_meta_of(records, index++);
        size_t lo = 0, hi = old.chunks;
        while (lo < hi) {
            size_t mid = lo + (hi - lo) / 2;
            if (!first_after(mid))
                lo = mid + 1;
            else
                hi = mid;
        }
        chunk = lo > 0 ? lo - 1 : 0;
        if (names)
            ++(*names)[std::string(record_name(line))].second;
    }
};

}  // namespace

// The new records that go in one chunk: their lines and metas.
using splice_here = std::vector<std::pair<std::string_view, record_meta>>;

// Chunk C of OLD written again: its records but those GONE, ranks renewed,
// with the new records HERE among them.
static void splice_chunk(const splice_plan &plan, sorted_writer &w, sorted_file &old, size_t c,
                         const std::vector<size_t> &gone, const splice_here &here,
                         std::unordered_map<std::string, std::pair<long, long>> *names)
{
    const std::vector<sorted_entry> &entries = sorted_chunk(old, c);
    splice_order order{plan, {}};
    size_t g = 0, a = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        for (; a < here.size() && order.after(entries[i], here[a].first); ++a)
            sorted_add(w, here[a].first, here[a].second);
        if (g < gone.size() && gone[g] == i) {
            ++g;
            if (names)
                ++(*names)[std::string(entries[i].name)].first;
            continue;
        }
        sorted_entry e = entries[i];
        e.meta.rank = plan.remap[e.meta.rank];
        sorted_add_entry(w, e);
    }
    for (; a < here.size(); ++a)
        sorted_add(w, here[a].first, here[a].second);
}

// Whether the new records HERE are the records GONE of chunk C again, kept
// by the same parts (a file edited where it names nothing, a comment
// added): then the chunk is what it was and is taken whole. Not so for a
// path with a blank, whose records the whole lines may place among
// another file's.
static bool splice_same(const splice_plan &plan, sorted_file &old, size_t c, const std::vector<size_t> &gone,
                        const splice_here &here, std::unordered_map<std::string, std::pair<long, long>> *names)
{
    if (gone.size() != here.size())
        return false;
    const std::vector<sorted_entry> &entries = sorted_chunk(old, c);
    std::string head;
    for (size_t k = 0; k < here.size(); ++k) {
        const sorted_entry &was = entries[gone[k]];
        const std::string &path = (*plan.new_paths)[here[k].second.rank];
        if (plan.remap[was.meta.rank] != here[k].second.rank || path.find_first_of(" \t") != std::string::npos)
            return false;
        sorted_entry now = sorted_parts(here[k].first, here[k].second, *plan.new_paths, head);
        if (now.name != was.name || now.line != was.line || now.meta.kind != was.meta.kind ||
            now.meta.flags != was.meta.flags || now.text != was.text)
            return false;
    }
    if (names)
        for (size_t g : gone)
            ++(*names)[std::string(entries[g].name)].first;
    return true;
}

void splice_output(const splice_plan &plan, sorted_output output, const std::string &old_path, uint64_t digest,
                   const std::string &work, size_t chunk_average, bool *names_differ)
{
    std::string target = work + "/" + OUTPUT_NAMES[output];
    std::string fresh = target + ".new";
    if (rename(target.c_str(), fresh.c_str()) != 0)
        diag_die("cannot write '%s': %s", diag_name(fresh).c_str(), std::strerror(errno));
    sorted_file old = sorted_open(old_path, digest);
    if (!old.present)
        diag_die("the index has no %s: make it again with 'korvex index'", OUTPUT_NAMES[output]);
    shard_bytes added_bytes = shard_open(fresh, false);
    shard_records added = shard_view(added_bytes);
    splice_gone gone;
    if (!splice_find(plan, output, old, added, gone))
        gone = splice_scan(plan, old);

    std::unordered_map<std::string, std::pair<long, long>> names;
    splice_adds adds(plan, added, old, names_differ ? &names : nullptr);
    sorted_writer w;
    sorted_begin(w, target, chunk_average, *plan.new_paths);
    splice_here here;
    for (size_t c = 0; c < old.chunks; ++c) {
        if ((c & 0xff) == 0)
            signals_poll();
        here.clear();
        for (; adds.more && adds.chunk == c; adds.advance())
            here.emplace_back(adds.line, adds.meta);
        if ((gone[c].empty() && here.empty()) || splice_same(plan, old, c, gone[c], here, adds.names))
            sorted_take(w, old, c, &plan.remap);
        else
            splice_chunk(plan, w, old, c, gone[c], here, adds.names);
    }
    while (adds.more) {
        sorted_add(w, adds.line, adds.meta);
        adds.advance();
    }
    sorted_end(w);
    tally_written(output, w.records, static_cast<long long>(w.written), w.digest);
    if (names_differ)
        *names_differ = splice_names_differ(old, names);
    unlink(fresh.c_str());
}
