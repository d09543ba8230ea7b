/*
 * Runs the parser from the command line: it reads the options, rejects combinations that do not
 * fit together, opens the extra output files, then hands each file argument to the parser of the
 * language its suffix maps to. Afterwards it closes every output and ends the run with an error
 * when one cannot be written. Order matters: the main output is opened first, and version, help
 * and check exit before the language map is set up or any file is needed. The non-function list is
 * loaded before the first file is parsed, and record_file_done follows every file argument, parsed
 * or not.
 */
#include "parser/driver.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "parser/langmap.h"
#include "parser/language_names.h"
#include "parser/languages.h"
#include "parser/options.h"
#include "parser/record.h"
#include "parser/shared/notfunction.h"
#include "util/dbop.h"
#include "util/diag.h"

namespace {

// Printed alone by --version; with -v it comes after the program and suite names and before the
// notice.
constexpr const char *VERSION = "4.8.3";
constexpr const char *SUITE = "KORVEX";

constexpr const char *USAGE = "Usage: kdefs-parser [-bdenrstvw] file ...\n";

// Ends in the middle of a sentence: driver_main completes it with the default language map in
// quotes and a full stop, and --full-help then appends MORE_HELP.
constexpr const char *HELP =
    "Options:\n"
    "-b, --begin-block\n"
    "       Force level 1 block to begin when reach a left brace at the first column.\n"
    "       (C only)\n"
    "-d, --define\n"
    "       Pick up not only function but also macro without argument\n"
    "       as a definition.\n"
    "-e, --end-block\n"
    "       Force level 1 block to end when reach a right brace at the first column.\n"
    "       (C only)\n"
    "-n, --no-tags\n"
    "       Suppress output of tags. It is useful to use with -w option.\n"
    "-r, --reference\n"
    "       Locate function references instead of function definitions.\n"
    "       KDEFS is needed at the current directory.\n"
    "       (C, C++ and Java source only)\n"
    "       By default, locate function definitions.\n"
    "-s, --symbol\n"
    "       Collect symbols other than functions.\n"
    "       By default, locate function definitions.\n"
    "-t, --typedef\n"
    "       Pick up not only function but also typedef name and enum member\n"
    "       as a definition.\n"
    "-v, --verbose\n"
    "       Verbose mode.\n"
    "-w, --warning\n"
    "       Print warning message.\n"
    "-x, --extended\n"
    "       also report the definitions that the classic rules leave out\n"
    "--langmap=map\n"
    "       Language mapping. Each comma-separated  map  consists of\n"
    "       the language name, a colon, and a list of file extensions.\n"
    "       Default mapping is ";

// --full-help: the options --help leaves out and the environment, after the
// whole of --help, which callers read as it is.
constexpr const char *MORE_HELP =
    "--langmap map\n"
    "       The same as --langmap=map.\n"
    "--output-symbols=file\n"
    "       With -r: also collect the symbols of -s, from the same reading\n"
    "       of each file, into file (references stay on standard output).\n"
    "--unopened=file\n"
    "       Go on past a file that cannot be opened, instead of ending the\n"
    "       run, and write its path, followed by a NUL byte, into file.\n"
    "--per-file-counts=file\n"
    "       After each file, write into file a line of the records it gave\n"
    "       (with --output-symbols: those on standard output, a blank, and\n"
    "       those in the symbols file).\n"
    "--kinds\n"
    "       With -x, for definitions: print each one's kind (function,\n"
    "       macro, type, struct, member, ...) after its path.\n"
    "--index-names=file\n"
    "       With -r or -s: a name is defined when it is in file, a table of\n"
    "       names that korvex makes, instead of when KDEFS holds it.\n"
    "--debug\n"
    "       Trace the parse on standard error.\n"
    "--check\n"
    "       Print 'Part of KORVEX' and exit.\n"
    "--version\n"
    "       Print the version and exit (with -v, the long banner).\n"
    "--help\n"
    "       Print the usage and the options above and exit.\n"
    "--full-help\n"
    "       Print this text and exit.\n"
    "Environment:\n"
    "KDEFSDBPATH\n"
    "       The directory that holds KDEFS for -r and -s\n"
    "       (default: the current directory).\n"
    "KDEFSLANGMAP\n"
    "       Language mapping, when --langmap is not given.\n"
    "KDEFSWARNING\n"
    "       When set, even to the empty string, the same as -w.\n"
    "KDEFSCACHE\n"
    "       The B-tree page cache for KDEFS in bytes; values below 500000\n"
    "       are raised to it (default: the size of KDEFS, from 500000 up\n"
    "       to 8 MiB).\n"
    "TMPDIR\n"
    "       Where KDEFS is copied for the run when the system has no memory\n"
    "       files (default: /tmp).\n";

// Printed only by --version together with -v.
constexpr const char *NOTICE =
    "Copyright (c) the KORVEX authors. All rights reserved.\n"
    "This program is part of the KORVEX suite. You may redistribute it and/or\n"
    "modify it under the terms of the license that comes with the suite.\n"
    "It is distributed in the hope that it will be useful, but WITHOUT ANY\n"
    "WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS\n"
    "FOR A PARTICULAR PURPOSE.\n";

// Used for an unknown option and when no file is given; the usage line goes to standard error and
// the run ends through diag_exit with 2.
[[noreturn]] void usage()
{
    std::fputs(USAGE, stderr);
    diag_exit(2);
}

void dispatch(const char *path)
{
    // The suffix starts at the last ".", so "x.tab.c" gives ".c"; a path with no dot is skipped
    // without a message.
    const char *suffix = std::strrchr(path, '.');
    if (suffix == nullptr)
        return;
    // A suffix that the language map does not know is skipped silently too; with -v the chosen
    // language is reported on standard error.
    const char *lang = decide_lang(suffix);
    if (lang == nullptr)
        return;
    if (opt_verbose)
        std::fprintf(stderr, "suffix '%s' assumed language '%s'.\n", suffix, lang);
    language_of(lang).parse(path);
}

}  // namespace

int driver_main(int argc, char **argv)
{
    record_open_output();

    int show_version = 0, show_help = 0, show_full_help = 0, check = 0;
    const char *langmap = nullptr;
    const char *symbols_path = nullptr;
    const char *unopened_path = nullptr;
    const char *counts_path = nullptr;
    const char *names_path = nullptr;
    // Codes for the long options with no letter start at 256, above any character getopt_long can
    // return for a short option.
    enum { OPT_LANGMAP = 256, OPT_OUTPUT_SYMBOLS, OPT_UNOPENED, OPT_PER_FILE_COUNTS, OPT_KINDS, OPT_INDEX_NAMES };
    // Entries with a flag pointer (check, debug, version, help, full-help) make getopt_long store
    // 1 there and return 0, which the switch ignores.
    const option long_options[] = {
        {"begin-block", no_argument, nullptr, 'b'},
        {"check", no_argument, &check, 1},
        {"define", no_argument, nullptr, 'd'},
        {"end-block", no_argument, nullptr, 'e'},
        {"no-tags", no_argument, nullptr, 'n'},
        {"reference", no_argument, nullptr, 'r'},
        {"symbol", no_argument, nullptr, 's'},
        {"typedef", no_argument, nullptr, 't'},
        {"verbose", no_argument, nullptr, 'v'},
        {"warning", no_argument, nullptr, 'w'},
        {"extended", no_argument, nullptr, 'x'},
        {"debug", no_argument, &opt_debug, 1},
        {"langmap", required_argument, nullptr, OPT_LANGMAP},
        {"output-symbols", required_argument, nullptr, OPT_OUTPUT_SYMBOLS},
        // No other long option begins with a "u", so that every shortened
        // option means what it meant before this one.
        {"unopened", required_argument, nullptr, OPT_UNOPENED},
        // Nor with a "p" or a "k".
        {"per-file-counts", required_argument, nullptr, OPT_PER_FILE_COUNTS},
        {"kinds", no_argument, nullptr, OPT_KINDS},
        // Nor with an "i".
        {"index-names", required_argument, nullptr, OPT_INDEX_NAMES},
        {"version", no_argument, &show_version, 1},
        {"help", no_argument, &show_help, 1},
        {"full-help", no_argument, &show_full_help, 1},
        // --e alone meant --end-block before --extended began with an e too:
        // an exact name wins over the prefixes it would be ambiguous with.
        {"e", no_argument, nullptr, 'e'},
        {nullptr, 0, nullptr, 0},
    };

    // The option parser names the program by argv[0]; its messages should
    // name it the same way whatever path it was started by.
    if (argc > 0)
        argv[0] = const_cast<char *>(PROGNAME);
    int c;
    // Each letter option counts up when it is repeated.
    while ((c = getopt_long(argc, argv, "bdenrstvwx", long_options, nullptr)) != -1) {
        switch (c) {
        case 0:
            break;
        case 'b':
            opt_begin_block++;
            break;
        case 'd':
            opt_define++;
            break;
        case 'e':
            opt_end_block++;
            break;
        case 'n':
            opt_no_tags++;
            break;
        // -r and -s exclude each other: the later one wins, so "-r -s" leaves symbol mode on and
        // reference mode off.
        case 'r':
            opt_reference++;
            opt_symbol = 0;
            break;
        case 's':
            opt_symbol++;
            opt_reference = 0;
            break;
        case 't':
            opt_typedef++;
            break;
        case 'v':
            opt_verbose++;
            break;
        case 'w':
            opt_warning++;
            break;
        case 'x':
            opt_extended++;
            break;
        case OPT_LANGMAP:
            langmap = optarg;
            break;
        case OPT_OUTPUT_SYMBOLS:
            symbols_path = optarg;
            break;
        case OPT_UNOPENED:
            unopened_path = optarg;
            break;
        case OPT_PER_FILE_COUNTS:
            counts_path = optarg;
            break;
        case OPT_KINDS:
            opt_kinds = 1;
            break;
        case OPT_INDEX_NAMES:
            names_path = optarg;
            break;
        // An unknown option or a missing option argument ends in usage.
        default:
            usage();
        }
    }
    // These exits run before the language map is set up and before any file is required, so
    // "--version" alone works; version wins over help, and help over --check.
    if (show_version) {
        if (opt_verbose)
            std::printf("%s - %s %s\n%s", PROGNAME, SUITE, VERSION, NOTICE);
        else
            std::printf("%s\n", VERSION);
        return 0;
    }
    // --full-help prints all of --help first and then MORE_HELP, so its output begins with the
    // same text.
    if (show_help || show_full_help) {
        std::fputs(USAGE, stdout);
        std::fputs(HELP, stdout);
        std::printf("'%s'.\n", DEFAULT_LANGMAP);
        if (show_full_help)
            std::fputs(MORE_HELP, stdout);
        return 0;
    }
    if (check) {
        std::fputs("Part of KORVEX\n", stdout);
        return 0;
    }
    // --langmap wins over KDEFSLANGMAP, which wins over DEFAULT_LANGMAP.
    if (langmap == nullptr)
        langmap = std::getenv("KDEFSLANGMAP");
    setup_langmap(langmap != nullptr ? langmap : DEFAULT_LANGMAP);
    // At least one file is required; without one the run ends through usage.
    if (optind >= argc)
        usage();
    // The symbols come with the references only: the other modes read a
    // file in ways of their own.
    if (symbols_path != nullptr) {
        // A misused option combination ends with status 2 before the files parsed from the
        // arguments are read.
        if (!opt_reference)
            die_with_code(2, "--output-symbols needs -r.");
        if (!record_open_symbol_output(symbols_path))
            die("cannot create '%s'.", symbols_path);
        opt_output_symbols = 1;
    }
    // Example: "-x --kinds" is accepted, while "-x -r --kinds" or "--kinds" alone ends with status
    // 2.
    if (opt_kinds && (!opt_extended || opt_reference || opt_symbol))
        die_with_code(2, "--kinds needs -x, without -r or -s.");
    if (names_path != nullptr) {
        if (!opt_reference && !opt_symbol)
            die_with_code(2, "--index-names needs -r or -s.");
        if (!dbop_use_names(names_path))
            die("cannot read the names table '%s'.", names_path);
    }
    // The unopened and counts files are created only after every combination check has passed, so
    // a rejected combination leaves neither of them behind.
    if (unopened_path != nullptr && !record_open_unopened_output(unopened_path))
        die("cannot create '%s'.", unopened_path);
    if (counts_path != nullptr && !record_open_counts_output(counts_path))
        die("cannot create '%s'.", counts_path);
    // Any value, even the empty string, turns warnings on, adding to the count from -w.
    if (std::getenv("KDEFSWARNING") != nullptr)
        opt_warning++;
    // The list of names that are not functions is loaded once, before the first file, because the
    // parsers consult is_notfunction while reading.
    notfunction_load();
    // Every remaining argument is a file; record_file_done runs after each one, even when dispatch
    // skipped it for its suffix or its parser could not open it.
    for (int i = optind; i < argc; i++) {
        dispatch(argv[i]);
        record_file_done();
    }
    // Each extra output is closed and checked in turn, and standard output is flushed last; a
    // write failure at any of them ends the run.
    if (!record_close_symbol_output())
        die("cannot write to '%s'.", symbols_path);
    if (!record_close_unopened_output())
        die("cannot write to '%s'.", unopened_path);
    if (!record_close_counts_output())
        die("cannot write to '%s'.", counts_path);
    if (!record_flush())
        die("cannot write to standard output.");
    return 0;
}
