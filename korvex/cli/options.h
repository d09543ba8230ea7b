// The command line of a korvex command: options parsed the same way for
// every command, with the same messages ("korvex: option -i needs a value",
// "korvex: unknown option '-q'", then the usage and status 2), -h/--help
// printing the command's help, and -i/--index DIR for the commands that
// read an index.
#pragma once

#include <functional>

struct command;
struct option;

// Parses ARGV (ARGV[0] is the command's name) by COMMAND's options:
// getopt_long's SHORTS and LONGS, besides help and index. ON gets each
// option but those two. Returns the index of the first operand; INDEX_DIR
// (when the command reads an index) gets --index's value or nullptr.
int cli_parse(const command &cmd, int argc, char **argv, const char *shorts, const struct option *longs,
              const std::function<void(int c, const char *value)> &on, const char **index_dir = nullptr);
// A usage error of COMMAND: its usage line and status 2.
[[noreturn]] void cli_usage(const command &cmd);
// The value of -j: a number from 1 to 1024, else a usage error; 0 (not
// given) becomes the number of cores.
int cli_jobs(const command &cmd, const char *value);
int cli_default_jobs(int jobs);
