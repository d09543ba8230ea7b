/*
 * Carries an indexing run through its stages, which the commands call in order. run_begin sets up
 * signals, the exit cleanup and the start time, then lists the files. run_make_work makes the work
 * directory. run_defs, then run_kdefs or run_keep_kdefs, then run_refs_syms drive the parser
 * pipeline over that directory. run_finish writes the manifest, commits and prints the summary.
 * The index_run carries the resolved paths, the file list and the parsers' environment from stage
 * to stage, while tally holds the counts. run_cleanup is registered with diag_on_exit.
 */
#include "korvex/indexer/run.h"

#include "korvex/indexer/children.h"
#include "korvex/indexer/kdefs.h"
#include "korvex/indexer/pipeline.h"
#include "korvex/indexer/pool.h"
#include "korvex/indexer/settings.h"
#include "korvex/indexer/tally.h"
#include "korvex/indexer/timing.h"
#include "korvex/indexer/workdir.h"
#include "korvex/indexer/texts.h"
#include "korvex/store/sorted.h"
#include "korvex/store/index_dir.h"
#include "korvex/store/shard.h"
#include "korvex/sys/diag.h"
#include "korvex/sys/proc.h"
#include "korvex/sys/signals.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

// What an interrupted or failed run leaves: nothing of its own.
static void run_cleanup()
{
    // The pool and the children are ended before the work directory is removed, so no task writes
    // into it while it is being deleted.
    pool_shutdown();
    children_end_all();
    workdir_remove();
    progress_clear();
}

static std::string run_realpath(const std::string &path)
{
    char buf[PATH_MAX];
    // realpath needs the path to exist and resolves its links, so the tree compared with the index
    // directory later is in the same form.
    if (!realpath(path.c_str(), buf))
        diag_die("cannot find '%s': %s", diag_name(path).c_str(), std::strerror(errno));
    return buf;
}

// PATH made absolute: resolved if it exists, else its nearest existing
// directory resolved and the rest appended as given.
static std::string run_absolute(const std::string &path)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path), ec);
    if (ec)
        diag_die("cannot find '%s': %s", diag_name(path).c_str(), ec.message().c_str());
    std::string s = p.string();
    // A trailing slash is cut so that comparisons against tree + "/" hold; for example "/a/b/"
    // becomes "/a/b". The size check keeps the root "/" whole.
    while (s.size() > 1 && s.ends_with("/"))
        s.pop_back();
    return s;
}

static size_t run_chunk_average(const index_run &run)
{
    // A chunk_average of 0 means the option was not given.
    return run.request.how.chunk_average ? run.request.how.chunk_average : SORTED_AVERAGE;
}

// The index directory relative to the tree, when it is inside it ("" when not).
static std::string run_out_relative(const index_run &run)
{
    // For example, tree "/src" and out "/src/.korvex" give ".korvex".
    if (run.out.starts_with(run.tree + "/"))
        return run.out.substr(run.tree.size() + 1);
    // For the root, tree + "/" would be "//", so the leading slash alone is cut: "/x/y" gives
    // "x/y".
    if (run.tree == "/")
        return run.out.substr(1);
    if (run.out == run.tree)
        diag_die("the index directory cannot be the tree itself");
    return "";
}

void run_begin(index_run &run)
{
    // Signals and the cleanup are set first, so an interrupt while listing files still ends
    // through run_cleanup.
    signals_catch();
    diag_on_exit(run_cleanup);
    struct timespec started;
    clock_gettime(CLOCK_REALTIME_COARSE, &started);
    run.started_sec = started.tv_sec;
    run.started_nsec = started.tv_nsec;
    shard_set_memory(settings().sort_memory);
    pool_set_threads(run.request.jobs);

    struct stat st;
    // stat comes before realpath so that a tree that is a plain file gets the "not a directory"
    // message.
    if (stat(run.request.tree.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        diag_die("'%s' is not a directory", diag_name(run.request.tree).c_str());
    run.tree = run_realpath(run.request.tree);
    // The index directory is made only once there are files to index; until
    // then its path is only compared with the files'.
    run.out = run_absolute(run.request.output.empty() ? run.tree + "/" + STORE_DIR_NAME : run.request.output);
    file_selection selection{run.tree, run_out_relative(run), run.request.how.excludes, run.request.how.gitignore,
                             run.request.files_from};

    // The parser runs with its default map and reads KDEFS from the work directory.
    run.env = proc_environment({"KDEFSLANGMAP", "KDEFSDBPATH"});
    proc_path(PROC_MKKDEFS);
    files_load_suffixes();
    progress_start();
    progress_text("korvex: listing files");
    {
        timing_span span("files");
        files_list(selection, run.env, run.files);
    }
    if (run.files.paths.empty()) {
        // The progress line is cleared before the message is printed.
        progress_clear();
        diag_die("no source files to index in '%s' (suffixes: %s)", diag_name(run.request.tree).c_str(),
                 files_suffix_text().c_str());
    }
    // No counts are given, so tally_start pads every listed file with zeros.
    tally_start({}, run.files.paths.size());
}

void run_make_work(index_run &run) { workdir_make(run.out, run.request.output.empty()); }

static pipeline_setup run_setup(index_run &run)
{
    return {
        &run.files, run.tree, workdir(), run.env, run.request.jobs, run.request.how.extended, run_chunk_average(run)};
}

void run_defs(index_run &run, const std::vector<bool> *only)
{
    // texts_begin must come before the pipeline, whose tasks deliver texts as they read files.
    // texts_end then checks that every file reached the line store.
    texts_begin(workdir(), run.files, only, run.old_lines, &run.old_rank);
    pipeline_run(run_setup(run), {OUTPUT_DEFS, false, only});
    run.lines_digest = texts_end();
}

void run_kdefs(index_run &run)
{
    kdefs_make(workdir(), run.env);
    // This is appended after kdefs_make, so only the later REFS and SYMS runs see KDEFSDBPATH.
    run.env.push_back("KDEFSDBPATH=" + workdir());
}

void run_keep_kdefs(index_run &run, const std::string &from)
{
    kdefs_keep(from, workdir());
    run.env.push_back("KDEFSDBPATH=" + workdir());
}

void run_refs_syms(index_run &run, const std::vector<bool> *only)
{
    pipeline_run(run_setup(run), {OUTPUT_REFS, run.request.how.symbols, only});
    kdefs_wait();
}

static std::string run_size_text(size_t bytes)
{
    const char *units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double v = static_cast<double>(bytes);
    int u = 0;
    // For example, 1536 bytes gives 1.5 KiB. u stops at 4, so sizes past TiB stay in TiB.
    while (v >= 1024 && u < 4) {
        v /= 1024;
        ++u;
    }
    char buf[32];
    // Under 1024 the exact count is printed, with no decimals.
    if (u == 0)
        std::snprintf(buf, sizeof buf, "%zu B", bytes);
    else
        std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
    return buf;
}

// The manifest of the files taken.
static void run_write_manifest(index_run &run)
{
    manifest m;
    m.root = run.tree;
    m.home = run.out;
    m.lines_digest = run.lines_digest;
    m.started_sec = run.started_sec;
    m.started_nsec = run.started_nsec;
    m.options = run.request.how;
    // Dropped files are left out of the manifest. Kept paths get "./" before them.
    for (size_t f = 0; f < run.files.paths.size(); ++f)
        if (!run.files.dropped[f])
            m.files.push_back({"./" + run.files.paths[f], run.files.stamps[f], tally_file(f)});
    // An output never written, such as SYMS when symbols are left out, has a total and digest of 0
    // from tally.
    for (int o = 0; o < OUTPUT_COUNT; ++o) {
        m.totals[o] = tally_records(static_cast<sorted_output>(o));
        m.digests[o] = tally_digest(static_cast<sorted_output>(o));
    }
    manifest_write(workdir(), m);
}

static void run_summary(const index_run &run, const std::string &lead, size_t bytes)
{
    std::printf("%s", lead.c_str());
    if (run.files.skipped)
        std::printf(" (%zu skipped)", run.files.skipped);
    std::printf(" in %.1f s: %lld definitions, %lld references, ", timing_now(), tally_records(OUTPUT_DEFS),
                tally_records(OUTPUT_REFS));
    if (run.request.how.symbols)
        std::printf("%lld symbols", tally_records(OUTPUT_SYMS));
    else
        std::printf("no symbols");
    std::printf("; %s in %s\n", run_size_text(bytes).c_str(), diag_name(run.out).c_str());
}

void run_finish(index_run &run, const std::string &lead)
{
    timing_span span("finish");
    run_write_manifest(run);
    // The set's size: its files (none are links).
    size_t bytes = 0;
    std::error_code ec;
    // The error_code overloads make an unreadable entry add nothing instead of throwing.
    for (const auto &entry : std::filesystem::directory_iterator(workdir(), ec))
        if (entry.is_regular_file(ec))
            bytes += static_cast<size_t>(entry.file_size(ec));
    // This is the last poll before the commit: an interrupt caught here still removes the work
    // directory.
    signals_poll();
    store_release();
    // From here the new index is in place: a signal caught meanwhile ends
    // nothing, and the run ends as it would have.
    workdir_commit(run.out);
    progress_clear();
    run_summary(run, lead, bytes);
    // The span ends before timing_print so that the finish phase is among the times printed.
    span.end();
    // stdout is flushed so the summary is out before the times.
    std::fflush(stdout);
    timing_print();
}
