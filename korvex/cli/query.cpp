// korvex def, ref and sym: the records of one name (or of names beginning
// with a prefix) found by binary search in the index's sorted files.
#include "korvex/cli/commands.h"
#include "korvex/cli/options.h"
#include "korvex/store/index_dir.h"
#include "korvex/store/record.h"
#include "korvex/sys/diag.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include <getopt.h>
#include <unistd.h>

const char QUERY_HELP[] =
    "usage: korvex def [--prefix] [--raw] [--index DIR] NAME\n"
    "       korvex ref [--prefix] [--raw] [--index DIR] NAME\n"
    "       korvex sym [--prefix] [--raw] [--index DIR] NAME\n"
    "\n"
    "Prints where NAME is defined (def), referred to (ref) or used as another\n"
    "symbol (sym), one 'path:line:text' a line, in the order of path and line;\n"
    "paths are relative to the current directory. The index is the nearest\n"
    ".korvex directory here or above. Exit status 1 when nothing is found.\n"
    "\n"
    "  -p, --prefix       every name that begins with NAME\n"
    "  -r, --raw          the records as the index stores them\n"
    "  -i, --index DIR    the index directory to read\n"
    "  -h, --help         show this help\n";

// Output goes out in blocks, not a write per record.
static std::string query_out;

static void query_flush()
{
    if (!query_out.empty() && std::fwrite(query_out.data(), 1, query_out.size(), stdout) != query_out.size())
        diag_die("cannot write the output: %s", std::strerror(errno));
    query_out.clear();
}

// One record as the answer shows it: the record itself (RAW), else
// "path:line:text" with the path seen from the current directory.
static void query_put(const sorted_entry &e, bool raw, const std::string &path_prefix)
{
    if (raw) {
        store_record_line(e, query_out);
        query_out += '\n';
        return;
    }
    store_append_path(query_out, path_prefix, store_paths()[e.meta.rank]);
    query_out += ':';
    query_out += std::to_string(e.line);
    query_out += ':';
    query_out.append(store_image(e));
    query_out += '\n';
}

int query_command(const command &cmd, int argc, char **argv)
{
    static const struct option longs[] = {
        {"prefix", no_argument, nullptr, 'p'},
        {"raw", no_argument, nullptr, 'r'},
        {nullptr, 0, nullptr, 0},
    };
    bool prefix = false, raw = false;
    const char *index_dir = nullptr;
    int first = cli_parse(
        cmd, argc, argv, "pr", longs, [&](int c, const char *) { (c == 'p' ? prefix : raw) = true; }, &index_dir);
    if (argc - first != 1)
        cli_usage(cmd);
    std::string_view name = argv[first];
    if (name.empty() || name.find_first_of(" \t\n") != std::string_view::npos) {
        std::fprintf(stderr, "korvex: a name has no blanks and is not empty: '%s'\n", diag_name(name).c_str());
        cli_usage(cmd);
    }

    store_open(index_dir);
    sorted_file f = store_sorted(cmd.output);
    if (!f.present) {
        if (cmd.output == OUTPUT_SYMS)
            diag_die("the index has no symbols (it was made with --no-symbols)");
        diag_die("the index has no %s", OUTPUT_NAMES[cmd.output]);
    }
    std::string path_prefix;
    if (!raw) {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            diag_die("cannot find the current directory: %s", std::strerror(errno));
        path_prefix = store_path_prefix(cwd);
    }
    size_t found = 0;
    sorted_pos at = sorted_lower_bound(f, name);
    sorted_entry e;
    while (sorted_next(f, at, e)) {
        if (prefix ? !e.name.starts_with(name) : e.name != name)
            break;
        ++found;
        query_put(e, raw, path_prefix);
        if (query_out.size() >= 65536)
            query_flush();
    }
    query_flush();
    if (std::fflush(stdout) != 0)
        diag_die("cannot write the output: %s", std::strerror(errno));
    return found ? 0 : 1;
}
