// korvex update: the index brought up to date with its tree by tagging
// again only the files that changed.
#include "korvex/cli/commands.h"
#include "korvex/cli/options.h"
#include "korvex/indexer/run.h"
#include "korvex/indexer/settings.h"
#include "korvex/indexer/splice.h"
#include "korvex/indexer/tally.h"
#include "korvex/indexer/timing.h"
#include "korvex/indexer/workdir.h"
#include "korvex/store/index_dir.h"
#include "korvex/store/manifest.h"
#include "korvex/sys/diag.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include <getopt.h>

const char UPDATE_HELP[] =
    "usage: korvex update [-j N] [--index DIR]\n"
    "\n"
    "Brings an index up to date with its tree: the files added or changed (by size\n"
    "and modification time) since it was made are tagged again, those removed\n"
    "leave, and the records are merged with the others; KDEFS is made again, and\n"
    "every file's references and symbols redone, only when the set of defined names\n"
    "changed. The result is the index that 'korvex index' would make now, with the\n"
    "options the index was made with.\n"
    "\n"
    "  -j, --jobs N        run N parsers side by side (default: every core)\n"
    "  -i, --index DIR     the index directory (default: the nearest .korvex here\n"
    "                      or above)\n"
    "  -h, --help          show this help\n";

namespace {

// What changed between the last index (its manifest) and the tree now.
struct update_changes {
    std::vector<bool> changed;        // of the file list: tagged again
    std::vector<output_counts> base;  // of the file list: the last index's records
    size_t again = 0, removed = 0;
};

}  // namespace

// The files of the list that changed, were added or are gone, both lists
// being in byte order; each listed file's rank in the last index (-1:
// none) into RUN, and whether the last index's files leave into PLAN. A
// file changed in the same tick of the file clock as the last index
// started may show the stamp it had then: it counts as changed.
static update_changes update_compare(const manifest &m, index_run &run, splice_plan &plan)
{
    const file_list &files = run.files;
    update_changes u;
    u.changed.assign(files.paths.size(), false);
    u.base.assign(files.paths.size(), output_counts{});
    run.old_rank.assign(files.paths.size(), -1);
    plan.dropped.assign(m.files.size(), false);
    size_t b = 0;
    for (size_t f = 0; f < files.paths.size(); ++f) {
        std::string_view path = files.paths[f];
        for (; b < m.files.size() && std::string_view(m.files[b].path).substr(2) < path; ++b, ++u.removed)
            plan.dropped[b] = true;
        bool known = b < m.files.size() && std::string_view(m.files[b].path).substr(2) == path;
        const manifest_stamp &t = files.stamps[f];
        bool racy = t.sec > m.started_sec || (t.sec == m.started_sec && t.nsec >= m.started_nsec);
        if (known) {
            const manifest_file &old = m.files[b];
            run.old_rank[f] = static_cast<long>(b++);
            u.base[f] = old.records;
            if (old.stamp == t && !racy)
                continue;
            plan.dropped[b - 1] = true;
        }
        u.changed[f] = true;
        ++u.again;
    }
    for (; b < m.files.size(); ++b, ++u.removed)
        plan.dropped[b] = true;
    return u;
}

// The last index's ranks as the new ones, once the files the parsers could
// not open are known (after the pass of definitions).
static void update_remap(const manifest &m, index_run &run, splice_plan &plan, sorted_paths &old_paths,
                         sorted_paths &new_paths)
{
    std::vector<uint32_t> ranks;
    files_ranks(run.files, ranks, new_paths);
    plan.remap.assign(m.files.size(), UINT32_MAX);
    for (size_t f = 0; f < run.files.paths.size(); ++f)
        if (run.old_rank[f] >= 0 && ranks[f] != UINT32_MAX)
            plan.remap[static_cast<size_t>(run.old_rank[f])] = ranks[f];
    old_paths.clear();
    plan.records.clear();
    for (const manifest_file &old : m.files) {
        old_paths.push_back(old.path);
        plan.records.push_back(old.records);
    }
    plan.old_paths = &old_paths;
    plan.new_paths = &new_paths;
}

static index_request update_options(const command &cmd, int argc, char **argv)
{
    static const struct option longs[] = {
        {"jobs", required_argument, nullptr, 'j'},
        {nullptr, 0, nullptr, 0},
    };
    index_request r;
    const char *index_dir = nullptr;
    int first = cli_parse(
        cmd, argc, argv, "j:", longs, [&](int, const char *value) { r.jobs = cli_jobs(cmd, value); }, &index_dir);
    if (first != argc)
        cli_usage(cmd);
    r.jobs = cli_default_jobs(r.jobs);
    settings_load(false);
    timing_start(settings().timing);
    // The index is taken before it is read: another writer's set would
    // otherwise go from under this one.
    store_open(index_dir);
    workdir_lock(store_index_dir());
    store_open(index_dir);
    return r;
}

// The files tagged again spliced into the last index's outputs; KDEFS, and
// every file's references and symbols, made again when the set of defined
// names changed, since that changes what any file refers to.
static void update_splice_all(index_run &run, const update_changes &u, splice_plan &plan, const manifest &last)
{
    size_t chunks = run.request.how.chunk_average ? run.request.how.chunk_average : SORTED_AVERAGE;
    bool names_changed = false;
    sorted_paths old_paths, new_paths;
    run_defs(run, &u.changed);
    update_remap(last, run, plan, old_paths, new_paths);
    splice_output(plan, OUTPUT_DEFS, store_set_path("DEFS"), last.digests[OUTPUT_DEFS], workdir(), chunks,
                  &names_changed);
    if (names_changed) {
        run_kdefs(run);
        run_refs_syms(run);
        return;
    }
    run_keep_kdefs(run, store_set_path("KDEFS"));
    run_refs_syms(run, &u.changed);
    splice_output(plan, OUTPUT_REFS, store_set_path("REFS"), last.digests[OUTPUT_REFS], workdir(), chunks);
    if (run.request.how.symbols)
        splice_output(plan, OUTPUT_SYMS, store_set_path("SYMS"), last.digests[OUTPUT_SYMS], workdir(), chunks);
}

int update_command(const command &cmd, int argc, char **argv)
{
    index_run run;
    run.request = update_options(cmd, argc, argv);
    manifest last = manifest_read(store_set_dir(), store_index_dir());
    if (last.options.files_from)
        diag_die("the index was made from a list of files (--files-from): make it again with 'korvex index'");
    run.request.how = last.options;
    run.request.tree = store_tree_dir();
    run.request.output = store_index_dir();

    splice_plan plan;
    run_begin(run);
    update_changes u = update_compare(last, run, plan);
    size_t total = run.files.paths.size();
    if (u.again == 0 && u.removed == 0) {
        std::printf("up to date: %zu %s\n", total, total == 1 ? "file" : "files");
        return 0;
    }
    tally_start(u.base, run.files.paths.size());
    lines_file old_lines = lines_open(store_set_dir(), last.lines_digest);
    if (!old_lines.present)
        diag_die("the index in '%s' has no line store: make it again with 'korvex index'",
                 diag_name(store_index_dir()).c_str());
    run.old_lines = &old_lines;
    plan.old_lines = &old_lines;

    run_make_work(run);
    update_splice_all(run, u, plan, last);
    size_t taken = files_taken(run.files);
    run_finish(run, "updated " + std::to_string(taken) + (taken == 1 ? " file" : " files") + ": " +
                        std::to_string(u.again) + " tagged again, " + std::to_string(u.removed) + " removed");
    return 0;
}
