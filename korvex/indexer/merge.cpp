#include "korvex/indexer/merge.h"

#include "korvex/indexer/pool.h"
#include "korvex/indexer/settings.h"
#include "korvex/indexer/tally.h"
#include "korvex/indexer/timing.h"
#include "korvex/store/shard.h"
#include "korvex/sys/diag.h"
#include "korvex/sys/io.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A part of a merge that another thread may take: its state changes under
// merge_mutex, and merge_done tells when it is done.
struct merge_part {
    bool taken = false, done = false, whole = false;
};

}  // namespace

static std::mutex merge_mutex;
static std::condition_variable merge_done;

// Takes PART for this thread; false when another took it first.
static bool merge_take(merge_part &part)
{
    std::lock_guard<std::mutex> lock(merge_mutex);
    if (part.taken)
        return false;
    part.taken = true;
    return true;
}

static void merge_finish(merge_part &part, bool whole)
{
    std::lock_guard<std::mutex> lock(merge_mutex);
    part.done = true;
    part.whole = whole;
    merge_done.notify_all();
}

namespace {

// A merge cut into parts by record (shard_cuts): part 0 is merged into the
// target itself, part k (from cut k - 1 to cut k) into a sorted file of
// its own beside it.
struct merge_plan {
    merge_target target;
    std::vector<std::string> shards;
    std::vector<std::string> cuts;
    std::vector<std::shared_ptr<merge_part>> parts;  // parts 1 and on

    std::string part_dir(size_t k) const { return target.path + ".part" + std::to_string(k); }
    const std::string *from(size_t k) const { return k == 0 ? nullptr : &cuts[k - 1]; }
    const std::string *to(size_t k) const { return k < cuts.size() ? &cuts[k] : nullptr; }
};

}  // namespace

// Part K of PLAN merged into the sorted output W writes; false when stopped.
static bool merge_part_into(const merge_plan &plan, size_t k, sorted_writer &w)
{
    const std::vector<uint32_t> &ranks = *plan.target.ranks;
    return shard_merge(
        plan.shards,
        [&](const record_keyed &record, record_meta meta) {
            meta.rank = ranks[meta.rank];
            sorted_add(w, record.line, meta);
        },
        pool_stop_flag(), plan.from(k), plan.to(k));
}

// Part K of PLAN, on its own. On another thread its time is noted here;
// this thread's is noted with the whole merge's.
static bool merge_separate_part(const merge_plan &plan, size_t k, bool other_thread)
{
    double from = timing_now(), cpu0 = timing_thread_cpu();
    sorted_writer w;
    sorted_begin(w, plan.part_dir(k), plan.target.chunk_average, *plan.target.paths);
    bool whole = merge_part_into(plan, k, w);
    if (whole)
        sorted_end(w);
    if (other_thread)
        timing_note(std::string(OUTPUT_NAMES[plan.target.output]) + " merge", from, timing_now(),
                    timing_thread_cpu() - cpu0);
    return whole;
}

// Queues the parts past the first for the other threads.
static void merge_queue_parts(const std::shared_ptr<merge_plan> &plan)
{
    for (size_t k = 1; k <= plan->cuts.size(); ++k) {
        auto part = std::make_shared<merge_part>();
        plan->parts.push_back(part);
        pool_queue([plan, part, k] {
            if (!merge_take(*part))
                return;
            bool whole = false;
            try {
                whole = merge_separate_part(*plan, k, true);
            } catch (...) {
                merge_finish(*part, false);
                throw;
            }
            merge_finish(*part, whole);
        });
    }
}

// The parts no thread has taken yet are merged here; then each part in
// turn, once done (every part taken is waited for, even once stopped), is
// taken into W chunk by chunk. Chunk ends depend only on the records, so
// past the first chunk end the two share, each part's chunks are the
// target's as they are, and linked: the result is that of one merge.
static bool merge_join_parts(const merge_plan &plan, sorted_writer &w, bool whole,
                             std::vector<std::unique_ptr<sorted_file>> &parts)
{
    for (size_t k = 1; k <= plan.cuts.size(); ++k) {
        merge_part &part = *plan.parts[k - 1];
        if (!merge_take(part))
            continue;
        bool done = false;
        try {
            done = whole && merge_separate_part(plan, k, false);
        } catch (...) {
            merge_finish(part, false);
            throw;
        }
        merge_finish(part, done);
    }
    for (size_t k = 1; k <= plan.cuts.size(); ++k) {
        merge_part &part = *plan.parts[k - 1];
        {
            std::unique_lock<std::mutex> lock(merge_mutex);
            merge_done.wait(lock, [&part] { return part.done; });
        }
        whole = whole && part.whole;
        if (!whole)
            continue;
        // Taken chunk by chunk: a chunk held lives until the next is taken.
        parts.push_back(std::make_unique<sorted_file>(sorted_open(plan.part_dir(k))));
        for (size_t c = 0; c < parts.back()->chunks; ++c)
            sorted_take(w, *parts.back(), c, nullptr);
    }
    return whole;
}

// A merge into a sorted file in chunks, cut into parts when it is large.
static bool merge_chunks(const merge_target &target, const std::vector<std::string> &shards)
{
    size_t bytes = 0;
    for (const std::string &s : shards)
        bytes += shard_size(s);
    // Two parts a thread, so that a thread free early takes more than one.
    size_t jobs = static_cast<size_t>(std::max(1, target.threads));
    size_t parts = jobs > 1 ? std::min(2 * jobs, bytes / settings().merge_part_bytes) : 1;
    auto plan = std::make_shared<merge_plan>(merge_plan{target, shards, {}, {}});
    if (parts > 1)
        plan->cuts = shard_cuts(shards, parts);
    merge_queue_parts(plan);

    sorted_writer w;
    sorted_begin(w, target.path, target.chunk_average, *target.paths);
    bool whole = merge_part_into(*plan, 0, w);
    std::vector<std::unique_ptr<sorted_file>> taken;
    whole = merge_join_parts(*plan, w, whole, taken);
    if (whole) {
        sorted_end(w);
        tally_written(target.output, w.records, static_cast<long long>(w.written), w.digest);
    }
    taken.clear();
    for (size_t k = 1; k <= plan->cuts.size(); ++k) {
        unlink(plan->part_dir(k).c_str());
        unlink((plan->part_dir(k) + ".list").c_str());
    }
    return whole;
}

// A merge into one sorted shard (header, metas, lines), in memory first:
// the records of the files an update tags again.
static bool merge_plain(const merge_target &target, const std::vector<std::string> &shards)
{
    std::string lines, metas;
    size_t count = 0;
    const std::vector<uint32_t> &ranks = *target.ranks;
    bool whole = shard_merge(
        shards,
        [&](const record_keyed &record, record_meta meta) {
            meta.rank = ranks[meta.rank];
            char m[8] = {};
            std::memcpy(m, &meta.rank, 4);
            m[4] = static_cast<char>(meta.kind);
            m[5] = static_cast<char>(meta.flags);
            metas.append(m, 8);
            lines.append(record.line) += '\n';
            ++count;
        },
        pool_stop_flag());
    if (!whole)
        return false;
    uint64_t n = count;
    std::string blob(reinterpret_cast<const char *>(&n), 8);
    blob += metas;
    blob += lines;
    if (!io_write_file(target.path, blob))
        diag_die("cannot write '%s': %s", diag_name(target.path).c_str(), std::strerror(errno));
    return true;
}

bool merge_shards(const merge_target &target, const std::vector<std::string> &shards)
{
    timing_span span(std::string(OUTPUT_NAMES[target.output]) + " merge");
    bool whole = target.plain ? merge_plain(target, shards) : merge_chunks(target, shards);
    if (!whole)
        return false;
    // A single shard moved into place is gone already.
    for (const std::string &s : shards)
        shard_remove(s);
    return true;
}
