/*
 * Parses every command's options in one way around getopt_long. It adds -h/--help for every
 * command and -i/--index only for those that read an index, and turns a bad option into a message
 * and the usage. cli_parse builds the option string and the long table for each call and resets
 * getopt's global state. Each command's own options go to its callback. cli_jobs and
 * cli_default_jobs check and fill in the -j count.
 */
#include "korvex/cli/options.h"

#include "korvex/cli/commands.h"
#include "korvex/sys/diag.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <getopt.h>
#include <unistd.h>

void cli_usage(const command &cmd) { diag_usage(cmd.usage, cmd.name); }

int cli_parse(const command &cmd, int argc, char **argv, const char *shorts, const struct option *longs,
              const std::function<void(int c, const char *value)> &on, const char **index_dir)
{
    // The leading '+' stops at the first operand, so "korvex cat DEFS -i dir" sees three operands
    // and is a usage error.
    std::string all = std::string("+") + shorts + (cmd.needs_index ? "i:" : "") + "h";
    std::vector<struct option> table;
    // Copies the rows up to the null name; LONGS may itself be nullptr.
    for (const struct option *o = longs; o && o->name; ++o)
        table.push_back(*o);
    if (cmd.needs_index)
        table.push_back({"index", required_argument, nullptr, 'i'});
    table.push_back({"help", no_argument, nullptr, 'h'});
    table.push_back({nullptr, 0, nullptr, 0});
    if (index_dir)
        *index_dir = nullptr;
    // opterr 0 silences getopt's own messages, and optind 1 restarts the scan past argv[0].
    opterr = 0;
    optind = 1;
    int c;
    while ((c = getopt_long(argc, argv, all.c_str(), table.data(), nullptr)) != -1) {
        if (c == 'h') {
            std::fputs(cmd.help, stdout);
            // The exit status says whether the help actually reached stdout.
            std::exit(std::fflush(stdout) == 0 ? 0 : 1);
        }
        if (c == 'i' && cmd.needs_index) {
            *index_dir = optarg;
        } else if (c != '?') {
            on(c, optarg);
        } else {
            // A long option without a letter (a value of 256 up) given a
            // value has no letter to name: it is named as written.
            bool letter = optopt > 0 && optopt < 256;
            // The search skips the '+' and never takes ':' as a letter: for "-j" with no value it
            // finds "j:" and reports a missing value.
            const char *valued = letter && optopt != ':' ? std::strchr(all.c_str() + 1, optopt) : nullptr;
            if (valued && valued[1] == ':')
                std::fprintf(stderr, "korvex: option -%c needs a value\n", optopt);
            else if (letter)
                std::fprintf(stderr, "korvex: unknown option '-%c'\n", optopt);
            else
                std::fprintf(stderr, "korvex: unknown option or missing value: '%s'\n", argv[optind - 1]);
            cli_usage(cmd);
        }
    }
    // After the loop, optind is the index of the first operand.
    return optind;
}

int cli_jobs(const command &cmd, const char *value)
{
    char *end;
    errno = 0;
    long n = std::strtol(value, &end, 10);
    // The first byte must be a digit, which rejects the leading sign or blanks strtol would
    // accept. *end rejects trailing text: "8" passes, " 8" and "8k" fail.
    if (*value < '0' || *value > '9' || *end || errno || n < 1 || n > 1024) {
        std::fprintf(stderr, "korvex: -j needs a number from 1 to 1024: '%s'\n", value);
        cli_usage(cmd);
    }
    return static_cast<int>(n);
}

int cli_default_jobs(int jobs)
{
    if (jobs > 0)
        return jobs;
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    // Cores are capped at 1024, the same bound as -j, and a failed sysconf (-1) gives 1.
    return cores > 0 ? static_cast<int>(std::min(cores, 1024L)) : 1;
}
