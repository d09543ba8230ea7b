// korvex: indexes a source tree with kdefs-parser and mkkdefs, sorting
// their records itself, and answers where names are defined and used.
#include "korvex/diag.h"
#include "korvex/index.h"
#include "korvex/query.h"
#include "korvex/tags.h"
#include "korvex_version.h"

#include <cstdio>
#include <cstring>

static const char MAIN_HELP[] =
    "usage: korvex [--help] [--version] COMMAND [ARGS]\n"
    "\n"
    "Indexes a source tree and answers where names are defined and used.\n"
    "\n"
    "Commands:\n"
    "  index [TREE]   tag every source file of TREE (default: here) into TREE/.korvex\n"
    "  update         tag again what changed in the tree since its index was made\n"
    "  def NAME       where NAME is defined\n"
    "  ref NAME       where NAME is referred to\n"
    "  sym NAME       where NAME is used as another symbol\n"
    "  tags           write a tags file for vi-family editors (--emacs: Emacs)\n"
    "\n"
    "Answers are 'path:line:text' lines. 'korvex COMMAND --help' tells more.\n";

static const char MAIN_USAGE[] = "korvex [--help] [--version] COMMAND [ARGS]";

int main(int argc, char **argv)
{
    if (argc < 2)
        diag_usage(MAIN_USAGE);
    const char *command = argv[1];
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 || std::strcmp(command, "help") == 0) {
        std::fputs(MAIN_HELP, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (std::strcmp(command, "--version") == 0) {
        std::printf("korvex (%s) %s\n", KORVEX_PACKAGE, KORVEX_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (std::strcmp(command, "index") == 0)
        return index_main(argc - 1, argv + 1);
    if (std::strcmp(command, "update") == 0)
        return index_update_main(argc - 1, argv + 1);
    if (std::strcmp(command, "def") == 0 || std::strcmp(command, "ref") == 0 || std::strcmp(command, "sym") == 0)
        return query_main(argc - 1, argv + 1);
    if (std::strcmp(command, "tags") == 0)
        return tags_main(argc - 1, argv + 1);
    if (command[0] == '-')
        std::fprintf(stderr, "korvex: unknown option '%s'\n", command);
    else
        std::fprintf(stderr, "korvex: unknown command '%s'\n", command);
    diag_usage(MAIN_USAGE);
}
