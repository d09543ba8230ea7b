// korvex cat: a sorted output of the index as the sorter would have made
// it, its records as the parser wrote them, for scripts and tools that read
// lines (look, grep, sort -m).
#include "korvex/cli/commands.h"
#include "korvex/cli/options.h"
#include "korvex/store/index_dir.h"
#include "korvex/sys/diag.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <getopt.h>

const char CAT_HELP[] =
    "usage: korvex cat [--index DIR] DEFS|REFS|SYMS\n"
    "\n"
    "Prints the index's definitions (DEFS), references (REFS) or other symbols\n"
    "(SYMS) as the sorted file of their records, one \"%-16s %4d %-16s %s\" line a\n"
    "record (name, line number, path, line), in the order of sort -k1,1 -k3,3\n"
    "-k2,2n: byte for byte what kdefs-parser and the sorter would give.\n"
    "\n"
    "  -i, --index DIR    the index directory to read\n"
    "  -h, --help         show this help\n";

int cat_command(const command &cmd, int argc, char **argv)
{
    // No options of its own: cli_parse adds --index and --help, so the callback never runs.
    static const struct option longs[] = {{nullptr, 0, nullptr, 0}};
    const char *index_dir = nullptr;
    int first = cli_parse(cmd, argc, argv, "", longs, [](int, const char *) {}, &index_dir);
    // Exactly one operand, the output's name.
    if (argc - first != 1)
        cli_usage(cmd);
    std::string_view which = argv[first];
    int output = 0;
    // Exact, case-sensitive match against OUTPUT_NAMES: "defs" runs off the end and leaves output
    // at OUTPUT_COUNT.
    while (output < OUTPUT_COUNT && which != OUTPUT_NAMES[output])
        ++output;
    if (output == OUTPUT_COUNT) {
        std::fprintf(stderr, "korvex: no sorted output '%s' (DEFS, REFS or SYMS)\n", diag_name(which).c_str());
        cli_usage(cmd);
    }
    store_open(index_dir);
    store_read_all();
    sorted_file f = store_sorted(static_cast<sorted_output>(output));
    // An index made with --no-symbols has no SYMS, which gets its own message naming the cause.
    if (!f.present) {
        if (output == OUTPUT_SYMS)
            diag_die("the index has no symbols (it was made with --no-symbols)");
        diag_die("the index has no %s", OUTPUT_NAMES[output]);
    }
    std::string out;
    sorted_pos at;
    sorted_entry e;
    while (sorted_next(f, at, e)) {
        store_record_line(e, out);
        out += '\n';
        // Lines are sent out in blocks of at least 64 KiB, so memory stays bounded however large
        // the file is.
        if (out.size() >= 65536) {
            if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
                diag_die("cannot write the output: %s", std::strerror(errno));
            out.clear();
        }
    }
    // The last, partial block goes out here, and fflush is checked so that a write error held back
    // by stdio buffering still fails the command.
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
        diag_die("cannot write the output: %s", std::strerror(errno));
    return 0;
}
