#include "korvex/indexer/pipeline.h"

#include "korvex/indexer/children.h"
#include "korvex/indexer/defined.h"
#include "korvex/indexer/kdefs.h"
#include "korvex/indexer/merge.h"
#include "korvex/indexer/pool.h"
#include "korvex/indexer/tally.h"
#include "korvex/indexer/texts.h"
#include "korvex/indexer/timing.h"
#include "korvex/store/shard.h"
#include "korvex/sys/diag.h"
#include "korvex/sys/io.h"
#include "korvex/sys/signals.h"
#include "korvex/sys/text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

// A shard's file names together stay far below the kernel's argument limit.
constexpr size_t PIPELINE_SHARD_BYTES = 256 * 1024;

namespace {

struct pipe_shard {
    std::vector<size_t> files;  // of the list
    pid_t parser = 0;
    unsigned number = 0;
    std::string output;   // the parser's records
    std::string skipped;  // the files it could not open
    std::string counts;   // the records of each of its files
    std::vector<long long> records;  // of each of its files, as counted
};

// The shards of one output and where they are.
struct pipe_kind {
    sorted_output output = OUTPUT_DEFS;
    std::vector<pipe_shard> shards;
    size_t total = 0, done = 0;                            // files
    size_t pending = 0;                                    // shards not yet sorted, + 1 until all are started
    std::vector<std::pair<unsigned, std::string>> sorted;  // by shard number
};

struct pipe_run {
    pipe_run(const pipeline_setup &s, const pipeline_pass &p) : setup(s), pass(p) {}
    const pipeline_setup &setup;
    const pipeline_pass &pass;
    pipe_kind main, also;  // also: SYMS, besides REFS
    const char *stage = "";
    size_t next = 0, running = 0;  // shards started, parsers running
    // Under the mutex: the kinds' pending and sorted, and the sorts and
    // merges queued or running.
    std::mutex mutex;
    size_t sorting = 0, merging = 0;
    // The ranks and paths of FILES, once the files dropped are known (the
    // first merge).
    std::vector<uint32_t> ranks;
    sorted_paths paths;
};

}  // namespace

// Shards are numbered across the passes of a run: their files share the
// work directory.
static unsigned pipeline_shard_count = 0;

static bool pipeline_taken(const pipe_run &r, size_t f)
{
    return !r.setup.files->dropped[f] && (!r.pass.only || (*r.pass.only)[f]);
}

// Cuts the files taken into shards: many per job, so that the shards of
// large files do not hold up the end of the pass and the sorts run beside
// the parsers.
static void pipeline_cut(pipe_run &r)
{
    const std::vector<std::string> &paths = r.setup.files->paths;
    size_t jobs = static_cast<size_t>(r.setup.jobs);
    for (size_t f = 0; f < paths.size(); ++f)
        r.main.total += pipeline_taken(r, f);
    size_t per = std::max<size_t>(1, (r.main.total + 8 * jobs - 1) / (8 * jobs));
    size_t bytes = 0;
    for (size_t f = 0; f < paths.size(); ++f) {
        if (!pipeline_taken(r, f))
            continue;
        if (r.main.shards.empty() || r.main.shards.back().files.size() >= per ||
            bytes + paths[f].size() > PIPELINE_SHARD_BYTES) {
            r.main.shards.emplace_back();
            bytes = 0;
        }
        r.main.shards.back().files.push_back(f);
        bytes += paths[f].size() + 3;
    }
    r.main.pending = r.main.shards.size() + 1;
    if (r.pass.with_symbols) {
        r.also.total = r.main.total;
        for (const pipe_shard &shard : r.main.shards)
            r.also.shards.emplace_back().files = shard.files;
        r.also.pending = r.also.shards.size() + 1;
    }
}

static std::string pipeline_phase(const pipe_run &r)
{
    return std::string(OUTPUT_NAMES[r.main.output]) + (r.pass.with_symbols ? "+SYMS" : "") + " parse";
}

static void pipeline_start(pipe_run &r, size_t s)
{
    pipe_shard &shard = r.main.shards[s];
    shard.number = pipeline_shard_count++;
    shard.output = r.setup.work + "/shard." + std::to_string(shard.number);
    shard.skipped = shard.output + ".skipped";
    shard.counts = shard.output + ".counts";
    std::vector<std::string> argv{proc_path(PROC_PARSER)};
    if (r.setup.extended)
        argv.emplace_back("-x");
    if (r.main.output == OUTPUT_REFS) {
        argv.emplace_back("-r");
        if (!defined_path().empty())
            argv.push_back("--index-names=" + defined_path());
    } else if (r.setup.extended) {
        argv.emplace_back("--kinds");
    }
    if (r.pass.with_symbols) {
        pipe_shard &also = r.also.shards[s];
        also.number = pipeline_shard_count++;
        also.output = r.setup.work + "/shard." + std::to_string(also.number);
        argv.push_back("--output-symbols=" + also.output);
    }
    argv.push_back("--unopened=" + shard.skipped);
    argv.push_back("--per-file-counts=" + shard.counts);
    for (size_t f : shard.files)
        argv.push_back("./" + r.setup.files->paths[f]);
    int out = open(shard.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        diag_die("cannot write in '%s': %s", diag_name(r.setup.work).c_str(), std::strerror(errno));
    shard.parser = children_spawn(argv, r.setup.env, r.setup.tree.c_str(), {-1, out, -1});
    close(out);
    timing_note(pipeline_phase(r), timing_now(), timing_now(), 0);
}

// A shard of KIND is sorted, or gone: the last one starts the merge.
static void pipeline_settled(pipe_run &r, pipe_kind &kind)
{
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (--kind.pending != 0)
            return;
        ++r.merging;
    }
    pool_queue([&r, &kind] {
        std::vector<std::string> shards;
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            std::sort(kind.sorted.begin(), kind.sorted.end());
            for (auto &[number, path] : kind.sorted)
                shards.push_back(path);
            if (r.paths.empty() && r.ranks.empty())
                files_ranks(*r.setup.files, r.ranks, r.paths);
        }
        merge_target target{kind.output, r.setup.work + "/" + OUTPUT_NAMES[kind.output], r.pass.only != nullptr,
                            r.setup.chunk_average, r.setup.jobs, &r.ranks, &r.paths};
        merge_shards(target, shards);
        std::lock_guard<std::mutex> lock(r.mutex);
        --r.merging;
    });
}

// The texts of a shard's files, read for the check of the records' images
// (and, in the pass of definitions, given to the line store): a file read
// now that is not the text the store keeps (it changed since) is checked
// against nothing, so that its records keep their own images.
static std::vector<file_text> pipeline_texts(pipe_run &r, const pipe_shard &shard)
{
    // The texts of a shard go into one buffer that the thread keeps: fresh
    // memory for every file cost a page fault per 4 KiB read.
    thread_local std::string buffer;
    buffer.clear();
    const file_list &files = *r.setup.files;
    const bool defs = r.main.output == OUTPUT_DEFS;
    std::vector<file_text> texts(shard.files.size());
    for (size_t i = 0; i < shard.files.size(); ++i) {
        size_t f = shard.files[i];
        if (files.dropped[f])
            continue;
        if (!defs && (texts[i].line_hashes = texts_line_hashes(f)) != nullptr)
            continue;
        texts_read(r.setup.tree, files.paths[f], texts[i], buffer);
    }
    for (size_t i = 0; i < shard.files.size(); ++i) {
        size_t f = shard.files[i];
        if (files.dropped[f]) {
            if (defs)
                texts_deliver(f, nullptr);
            continue;
        }
        if (texts[i].line_hashes)
            continue;
        texts_split(texts[i], buffer);
        if (defs) {
            texts_deliver(f, &texts[i]);
        } else if (uint64_t kept = texts_hash(f); kept && kept != texts[i].hash) {
            texts[i].lines.clear();
            texts[i].read = false;
        }
    }
    return texts;
}

// The shard of KIND sorted, its records with the files of SHARD; false when
// stopped.
static bool pipeline_sort_one(pipe_run &r, pipe_kind &kind, const pipe_shard &shard, const pipe_shard &counted,
                              const std::vector<file_text> &texts, bool also)
{
    timing_span span(std::string(OUTPUT_NAMES[kind.output]) + " sort");
    std::vector<shard_source> sources(shard.files.size());
    std::vector<std::string> paths(shard.files.size());
    for (size_t i = 0; i < shard.files.size(); ++i) {
        paths[i] = "./" + r.setup.files->paths[shard.files[i]];
        sources[i] = {static_cast<uint32_t>(shard.files[i]), paths[i], counted.records[2 * i + also],
                      texts[i].read ? &texts[i].lines : nullptr, texts[i].line_hashes};
    }
    std::string sorted = shard.output + ".sorted";
    bool kinds = kind.output == OUTPUT_DEFS && r.setup.extended;
    if (!shard_sort(shard.output, sorted, sources, kinds, pool_stop_flag()))
        return false;
    std::lock_guard<std::mutex> lock(r.mutex);
    kind.sorted.emplace_back(shard.number, sorted);
    return true;
}

// A parser's records sorted on a thread: its shard's, and the symbols it
// wrote besides.
static void pipeline_sort(pipe_run &r, size_t s)
{
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        ++r.sorting;
    }
    pool_queue([&r, s] {
        const pipe_shard &shard = r.main.shards[s];
        std::vector<file_text> texts = pipeline_texts(r, shard);
        bool whole = pipeline_sort_one(r, r.main, shard, shard, texts, false);
        if (whole && r.pass.with_symbols)
            whole = pipeline_sort_one(r, r.also, r.also.shards[s], shard, texts, true);
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            --r.sorting;
        }
        if (!whole)
            return;
        pipeline_settled(r, r.main);
        if (r.pass.with_symbols)
            pipeline_settled(r, r.also);
    });
}

// The files the parser of SHARD could not open (they went away or became
// unreadable since they were listed), with a warning each: left out of the
// index when they are met for its definitions; met later, they stay with
// the definitions they gave, and with a stamp that makes the next update
// tag them again.
static void pipeline_drop_skipped(pipe_run &r, const pipe_shard &shard)
{
    std::string list;
    if (!io_read_file(shard.skipped, list))
        diag_die("cannot read '%s': %s", diag_name(shard.skipped).c_str(), std::strerror(errno));
    unlink(shard.skipped.c_str());
    file_list &files = *r.setup.files;
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find('\0', at);
        std::string_view name = std::string_view(list).substr(at, end - at);
        at = end == std::string::npos ? list.size() : end + 1;
        for (size_t f : shard.files) {
            if (name.substr(0, 2) != "./" || name.substr(2) != files.paths[f] || files.dropped[f])
                continue;
            diag_warn("skipping './%s': kdefs-parser cannot open it", diag_name(files.paths[f]).c_str());
            if (r.main.output != OUTPUT_DEFS) {
                files.stamps[f] = manifest_stamp{-1, -1, -1};
                continue;
            }
            ++files.skipped;
            files.dropped[f] = true;
            --r.main.total;
            --r.also.total;
        }
    }
}

// The records each file of SHARD gave, as its parser counted them (two a
// file: its shard's, and the symbols').
static void pipeline_count(const pipe_run &r, pipe_shard &shard)
{
    std::string counts;
    if (!io_read_file(shard.counts, counts))
        diag_die("cannot read '%s': %s", diag_name(shard.counts).c_str(), std::strerror(errno));
    unlink(shard.counts.c_str());
    size_t at = 0;
    for (size_t f : shard.files) {
        std::string line(text_next_line(counts, at));
        long long n = 0, m = 0;
        int read = std::sscanf(line.c_str(), "%lld %lld", &n, &m);
        if (read != (r.pass.with_symbols ? 2 : 1))
            diag_die("'%s' does not count every file", diag_name(shard.counts).c_str());
        tally_set(f, r.main.output, n);
        if (r.pass.with_symbols)
            tally_set(f, OUTPUT_SYMS, m);
        shard.records.push_back(n);
        shard.records.push_back(m);
    }
}

// The parser PID ended with STATUS: its shard's records go to be sorted.
static void pipeline_parsed(pipe_run &r, pid_t pid, int status, const struct rusage &usage)
{
    auto it = std::find_if(r.main.shards.begin(), r.main.shards.end(),
                           [pid](const pipe_shard &s) { return s.parser == pid; });
    if (it == r.main.shards.end())
        return;
    size_t s = static_cast<size_t>(it - r.main.shards.begin());
    pipe_shard &shard = *it;
    shard.parser = 0;
    --r.running;
    timing_note(pipeline_phase(r), timing_now(), timing_now(), timing_cpu(usage));
    if (status != 0)
        diag_die("%s: kdefs-parser failed (%s)", OUTPUT_NAMES[r.main.output], proc_status_text(status).c_str());
    pipeline_drop_skipped(r, shard);
    pipeline_count(r, shard);
    r.main.done += shard.files.size();
    progress_show(r.stage, r.main.done, r.main.total);
    pipeline_sort(r, s);
}

// Every shard started: the kinds' pending lose their + 1.
static void pipeline_all_started(pipe_run &r)
{
    pipeline_settled(r, r.main);
    if (r.pass.with_symbols)
        pipeline_settled(r, r.also);
}

// Whether a parser may start: a job free of parsers, sorts and merges.
static bool pipeline_can_start(pipe_run &r)
{
    size_t jobs = static_cast<size_t>(r.setup.jobs);
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.next < r.main.shards.size() && r.running < jobs && r.running + r.sorting + r.merging < jobs;
}

// Waits for a parser to end (its pid), or for room to start one (0).
static pid_t pipeline_wait(pipe_run &r, int *status, struct rusage *usage)
{
    for (;;) {
        if (r.running > 0)
            if (pid_t pid = children_reap(status, usage, true); pid > 0)
                return pid;
        signals_poll();
        pool_check();
        if (pipeline_can_start(r))
            return 0;
        std::unique_lock<std::mutex> lock(pool_mutex());
        pool_wake().wait_for(lock, std::chrono::milliseconds(5));
    }
}

void pipeline_run(const pipeline_setup &setup, const pipeline_pass &pass)
{
    pipe_run r(setup, pass);
    r.main.output = pass.output;
    r.also.output = OUTPUT_SYMS;
    r.stage = pass.output == OUTPUT_DEFS ? "definitions" : pass.with_symbols ? "references and symbols" : "references";
    pipeline_cut(r);
    if (r.main.shards.empty())
        pipeline_all_started(r);
    bool shown = false;
    while (r.next < r.main.shards.size() || r.running > 0) {
        while (pipeline_can_start(r)) {
            pipeline_start(r, r.next++);
            ++r.running;
            if (!shown)
                progress_show(r.stage, r.main.done, r.main.total);
            shown = true;
            if (r.next == r.main.shards.size())
                pipeline_all_started(r);
        }
        int status = 0;
        struct rusage usage {};
        if (pid_t pid = pipeline_wait(r, &status, &usage); pid > 0 && !kdefs_reaped(pid, status, usage))
            pipeline_parsed(r, pid, status, usage);
    }
    pool_wait_all();
}
