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
#include <unordered_set>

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
    std::vector<bool> changed;              // of the file list: tagged again
    std::unordered_set<std::string> paths;  // "./" and the path: records to leave out
    std::vector<output_counts> base;        // of the file list: the last index's records
    size_t again = 0, removed = 0;
};

}  // namespace

// The files of the list that changed, were added or are gone, both lists
// being in byte order. A file changed in the same tick of the file clock as
// the last index started may show the stamp it had then: it counts as
// changed.
static update_changes update_compare(const manifest &m, const file_list &files, splice_plan &plan)
{
    update_changes u;
    u.changed.assign(files.paths.size(), false);
    u.base.assign(files.paths.size(), output_counts{});
    auto drop = [&](const manifest_file &old) {
        u.paths.insert(old.path);
        for (int o = 0; o < OUTPUT_COUNT; ++o)
            plan.expected[o][old.path] = old.records[o];
    };
    size_t b = 0;
    for (size_t f = 0; f < files.paths.size(); ++f) {
        std::string_view path = files.paths[f];
        for (; b < m.files.size() && std::string_view(m.files[b].path).substr(2) < path; ++b, ++u.removed)
            drop(m.files[b]);
        bool known = b < m.files.size() && std::string_view(m.files[b].path).substr(2) == path;
        const manifest_stamp &t = files.stamps[f];
        bool racy = t.sec > m.started_sec || (t.sec == m.started_sec && t.nsec >= m.started_nsec);
        if (known) {
            const manifest_file &old = m.files[b++];
            u.base[f] = old.records;
            if (old.stamp == t && !racy)
                continue;
            drop(old);
        }
        u.changed[f] = true;
        ++u.again;
    }
    for (; b < m.files.size(); ++b, ++u.removed)
        drop(m.files[b]);
    return u;
}

// The last index's paths that one another's records could be read as (a
// path, and another that is it, a blank and more): when one of them is
// dropped all are, and those still in the tree are tagged again, so that no
// record moves from one file to another.
static void update_groups(const manifest &m, const file_list &files, update_changes &u, splice_plan &plan)
{
    std::unordered_map<std::string_view, size_t> old;
    std::vector<size_t> group(m.files.size());
    for (size_t b = 0; b < m.files.size(); ++b) {
        old.emplace(m.files[b].path, b);
        group[b] = b;
    }
    auto root = [&group](size_t b) {
        while (group[b] != b)
            b = group[b] = group[group[b]];
        return b;
    };
    for (size_t b = 0; b < m.files.size(); ++b) {
        std::string_view path = m.files[b].path;
        for (size_t blank = path.find(' '); blank != std::string_view::npos; blank = path.find(' ', blank + 1))
            if (auto it = old.find(path.substr(0, blank)); it != old.end())
                group[root(b)] = root(it->second);
    }
    std::unordered_set<size_t> dropped_groups;
    for (size_t b = 0; b < m.files.size(); ++b)
        if (u.paths.count(m.files[b].path))
            dropped_groups.insert(root(b));
    for (size_t b = 0; b < m.files.size(); ++b) {
        const manifest_file &mate = m.files[b];
        if (!dropped_groups.count(root(b)) || u.paths.count(mate.path))
            continue;
        u.paths.insert(mate.path);
        for (int o = 0; o < OUTPUT_COUNT; ++o)
            plan.expected[o][mate.path] = mate.records[o];
        auto f = std::lower_bound(files.paths.begin(), files.paths.end(), std::string_view(mate.path).substr(2));
        if (f != files.paths.end() && *f == std::string_view(mate.path).substr(2)) {
            u.changed[static_cast<size_t>(f - files.paths.begin())] = true;
            ++u.again;
        }
    }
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
static void update_splice_all(index_run &run, const update_changes &u, const splice_plan &plan, const manifest &last)
{
    size_t chunks = run.request.how.chunk_average ? run.request.how.chunk_average : CHUNK_AVERAGE;
    bool names_changed = false;
    run_defs(run, &u.changed);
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
    for (const manifest_file &old : last.files)
        if (size_t blank = old.path.find_first_of(" \t"); blank != std::string::npos)
            plan.shared_keys.push_back(std::string_view(old.path).substr(0, blank));
    plan.known = store_is_indexed;
    run_begin(run);
    update_changes u = update_compare(last, run.files, plan);
    size_t total = run.files.paths.size();
    if (u.again == 0 && u.removed == 0) {
        std::printf("up to date: %zu %s\n", total, total == 1 ? "file" : "files");
        return 0;
    }
    if (!plan.shared_keys.empty())
        update_groups(last, run.files, u, plan);
    plan.dropped.insert(u.paths.begin(), u.paths.end());
    tally_start(u.base, run.files.paths.size());

    run_make_work(run);
    update_splice_all(run, u, plan, last);
    size_t taken = files_taken(run.files);
    run_finish(run, "updated " + std::to_string(taken) + (taken == 1 ? " file" : " files") + ": " +
                        std::to_string(u.again) + " tagged again, " + std::to_string(u.removed) + " removed");
    return 0;
}
