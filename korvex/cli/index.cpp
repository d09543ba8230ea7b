// korvex index: tags a tree into an index directory.
#include "korvex/cli/commands.h"
#include "korvex/cli/options.h"
#include "korvex/indexer/run.h"
#include "korvex/indexer/settings.h"
#include "korvex/indexer/timing.h"

#include <getopt.h>

const char INDEX_HELP[] =
    "usage: korvex index [-j N] [--exclude GLOB]... [--files-from FILE|-] [--no-symbols]\n"
    "                    [--no-gitignore] [--classic] [--output DIR] [TREE]\n"
    "\n"
    "Tags every source file of TREE (default: the current directory) into the index\n"
    "directory TREE/.korvex: DEFS (definitions), KDEFS (their names), REFS\n"
    "(references) and SYMS (other symbols), each sorted by name, path and line.\n"
    "A new index replaces the old one only once it is complete.\n"
    "\n"
    "  -j, --jobs N          run N parsers side by side (default: every core)\n"
    "  -x, --exclude GLOB    leave out files and directories matching GLOB: a GLOB\n"
    "                        without '/' is matched against each name in a path,\n"
    "                        one with '/' against the path from TREE\n"
    "  -T, --files-from FILE take the files listed in FILE ('-': standard input),\n"
    "                        paths relative to TREE, one a line or NUL-separated\n"
    "      --no-symbols      make no SYMS (the largest file)\n"
    "      --no-gitignore    in a git work tree, take every file, not only those\n"
    "                        git does not ignore\n"
    "      --classic         the classic rules only (kdefs-parser without -x):\n"
    "                        no struct, enum, constructor, operator ... definitions\n"
    "  -o, --output DIR      write the index to DIR instead of TREE/.korvex\n"
    "  -h, --help            show this help\n";

static index_request index_options(const command &cmd, int argc, char **argv)
{
    // Codes from 256 up cannot clash with any short option letter.
    enum { OPT_NO_SYMBOLS = 256, OPT_NO_GITIGNORE, OPT_CLASSIC };
    static const struct option longs[] = {
        {"jobs", required_argument, nullptr, 'j'},
        {"exclude", required_argument, nullptr, 'x'},
        {"files-from", required_argument, nullptr, 'T'},
        {"no-symbols", no_argument, nullptr, OPT_NO_SYMBOLS},
        {"no-gitignore", no_argument, nullptr, OPT_NO_GITIGNORE},
        {"classic", no_argument, nullptr, OPT_CLASSIC},
        {"output", required_argument, nullptr, 'o'},
        {nullptr, 0, nullptr, 0},
    };
    index_request r;
    // No -i is accepted here: the index row has needs_index false, so cli_parse adds no --index.
    int first = cli_parse(cmd, argc, argv, "j:x:T:o:", longs, [&](int c, const char *value) {
        switch (c) {
        case 'j':
            r.jobs = cli_jobs(cmd, value);
            break;
        case 'x': {
            std::string glob = value;
            // Globs are made canonical: "././build//" loses both "./" and both trailing slashes
            // and becomes "build", while a lone "/" is kept.
            while (glob.starts_with("./"))
                glob.erase(0, 2);
            while (glob.size() > 1 && glob.ends_with("/"))
                glob.pop_back();
            r.how.excludes.push_back(glob);
            break;
        }
        case 'T':
            r.files_from = value;
            r.how.files_from = true;
            break;
        case OPT_NO_SYMBOLS:
            r.how.symbols = false;
            break;
        case OPT_NO_GITIGNORE:
            r.how.gitignore = false;
            break;
        case OPT_CLASSIC:
            r.how.extended = false;
            break;
        case 'o':
            r.output = value;
            break;
        }
    });
    // At most one operand, TREE; without one, r.tree keeps its default.
    if (argc - first > 1)
        cli_usage(cmd);
    if (first < argc)
        r.tree = argv[first];
    // A count from -j is kept; otherwise the online cores are used.
    r.jobs = cli_default_jobs(r.jobs);
    return r;
}

int index_command(const command &cmd, int argc, char **argv)
{
    index_run run;
    run.request = index_options(cmd, argc, argv);
    // Settings are read only after the options parse, so --help and usage errors exit before any
    // settings are loaded. chunk_average and timing come from them.
    settings_load(true);
    run.request.how.chunk_average = settings().chunk_average;
    timing_start(settings().timing);
    // The steps run in this order: set up, build the work, then DEFS, KDEFS, and REFS with SYMS,
    // then finish.
    run_begin(run);
    run_make_work(run);
    run_defs(run);
    run_kdefs(run);
    run_refs_syms(run);
    size_t taken = files_taken(run.files);
    // "indexed 1 file" for one, "indexed 3 files" otherwise.
    run_finish(run, "indexed " + std::to_string(taken) + (taken == 1 ? " file" : " files"));
    return 0;
}
