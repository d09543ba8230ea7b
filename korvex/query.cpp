/*
 * Runs def, ref and sym: parses the options, opens the index and reads the sorted DEFS, REFS or
 * SYMS file from chunk_lower_bound's position for NAME. Matching records follow in order, and the
 * walk stops at the first record that no longer matches. Each match is written raw or as
 * path:line:text with its path made relative to the current directory. Output is gathered in
 * query_out and flushed once it reaches 64 KiB, then at the end. The exit status is 0 when any
 * record matched and 1 when none did.
 */
#include "korvex/query.h"

#include "korvex/diag.h"
#include "korvex/record.h"
#include "korvex/store.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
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
    // A short fwrite means a write error, so the answer is never silently cut.
    if (!query_out.empty() && std::fwrite(query_out.data(), 1, query_out.size(), stdout) != query_out.size())
        diag_die("cannot write the output: %s", std::strerror(errno));
    query_out.clear();
}

int query_main(int argc, char **argv)
{
    static const struct option longs[] = {
        {"prefix", no_argument, nullptr, 'p'},
        {"raw", no_argument, nullptr, 'r'},
        {"index", required_argument, nullptr, 'i'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    // Names the subcommand from argv[0], e.g. "korvex ref [--prefix] [--raw] [--index DIR] NAME".
    std::string usage = std::string("korvex ") + argv[0] + " [--prefix] [--raw] [--index DIR] NAME";
    bool prefix = false, raw = false;
    const char *index_dir = nullptr;
    // opterr 0 silences getopt's own messages so the ones below are printed instead. optind 1
    // skips the subcommand in argv[0] and resets any earlier parse.
    opterr = 0;
    optind = 1;
    int c;
    // The leading '+' stops parsing at the first operand, so "def NAME --raw" has two operands and
    // ends in the usage message.
    while ((c = getopt_long(argc, argv, "+pri:h", longs, nullptr)) != -1) {
        switch (c) {
        case 'p':
            prefix = true;
            break;
        case 'r':
            raw = true;
            break;
        case 'i':
            index_dir = optarg;
            break;
        case 'h':
            std::fputs(QUERY_HELP, stdout);
            return 0;
        default:
            // optopt is 'i' when -i lacks its value, and 0 for an unknown long option or one
            // missing its value, whose text is then argv[optind - 1].
            if (optopt == 'i')
                std::fprintf(stderr, "korvex: option -i needs a value\n");
            else if (optopt)
                std::fprintf(stderr, "korvex: unknown option '-%c'\n", optopt);
            else
                std::fprintf(stderr, "korvex: unknown option or missing value: '%s'\n", argv[optind - 1]);
            diag_usage(usage.c_str(), argv[0]);
        }
    }
    if (argc - optind != 1)
        diag_usage(usage.c_str(), argv[0]);
    std::string_view name = argv[optind];
    // record_name ends a name at the first blank or tab, so a NAME holding one could never match a
    // record.
    if (name.empty() || name.find_first_of(" \t\n") != std::string_view::npos)
        diag_die("a name has no blanks and is not empty: '%s'", diag_name(name).c_str());

    // By the subcommand's first letter: 'd' gives DEFS, 'r' REFS, anything else SYMS.
    const char *file = argv[0][0] == 'd' ? "DEFS" : argv[0][0] == 'r' ? "REFS" : "SYMS";
    store_open(index_dir);
    chunk_file f = store_sorted(file);
    if (!f.present) {
        if (file[0] == 'S')
            diag_die("the index has no symbols (it was made with --no-symbols)");
        diag_die("the index has no %s", file);
    }
    std::string path_prefix;
    if (!raw) {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            diag_die("cannot find the current directory: %s", std::strerror(errno));
        path_prefix = store_path_prefix(cwd);
    }

    size_t found = 0;
    // The file is sorted by name, so every match lies in one run from here. With --prefix, NAME
    // "foo" matches "foo", "foo_bar" and "fooz", and the walk stops at "fop".
    chunk_pos at = chunk_lower_bound(f, name);
    std::string_view line;
    while (chunk_next(f, at, line)) {
        std::string_view rec_name = record_name(line);
        if (prefix ? !rec_name.starts_with(name) : rec_name != name)
            break;
        ++found;
        if (raw) {
            query_out.append(line);
            query_out += '\n';
        } else {
            record_fields fields;
            if (!record_parse(line, fields)) {
                diag_warn("%s holds a line that is no record: '%s'", file, diag_name(line).c_str());
                // The unparsable line is still counted in found, and the flush check is skipped
                // for it.
                continue;
            }
            store_append_path(query_out, path_prefix, fields.path);
            query_out += ':';
            query_out += std::to_string(fields.line);
            query_out += ':';
            query_out.append(fields.text);
            query_out += '\n';
        }
        // Flushed once 64 KiB gather, so the buffer never grows past that by more than one record.
        if (query_out.size() >= 65536)
            query_flush();
    }
    query_flush();
    // Flushing here catches a failed final write, such as a full disk, before a success status is
    // returned.
    if (std::fflush(stdout) != 0)
        diag_die("cannot write the output: %s", std::strerror(errno));
    // Status 1 when nothing matched, as the help promises.
    return found ? 0 : 1;
}
