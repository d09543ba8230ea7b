// korvex: indexes a source tree with kdefs-parser and mkkdefs, sorting
// their records itself, and answers where names are defined and used.
#include "korvex/cli/commands.h"
#include "korvex/sys/diag.h"
#include "korvex_version.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

static const char MAIN_USAGE[] = "korvex [--help] [--version] COMMAND [ARGS]";

static int main_help()
{
    std::string help = std::string("usage: ") + MAIN_USAGE +
                       "\n\nIndexes a source tree and answers where names are defined and used.\n\nCommands:\n";
    for (const command &c : commands()) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-14s %s\n", c.synopsis, c.summary);
        help += line;
    }
    help += "\nAnswers are 'path:line:text' lines. 'korvex COMMAND --help' tells more.\n";
    std::fputs(help.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (argc < 2)
        diag_usage(MAIN_USAGE);
    const char *name = argv[1];
    if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 || std::strcmp(name, "help") == 0)
        return main_help();
    if (std::strcmp(name, "--version") == 0) {
        std::printf("korvex (%s) %s\n", KORVEX_PACKAGE, KORVEX_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const command *cmd = command_named(name);
    if (!cmd) {
        if (name[0] == '-')
            std::fprintf(stderr, "korvex: unknown option '%s'\n", name);
        else
            std::fprintf(stderr, "korvex: unknown command '%s'\n", name);
        diag_usage(MAIN_USAGE);
    }
    // A failed allocation, or a thread that cannot be made, ends the
    // command as any other error does.
    try {
        return cmd->run(*cmd, argc - 1, argv + 1);
    } catch (...) {
        diag_fail(diag_describe(std::current_exception()));
    }
}
