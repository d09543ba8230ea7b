// Runs the sorter's command-line parser from a unit test.
#pragma once

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sort/chars.h"
#include "sort/compare.h"
#include "sort/diag.h"
#include "sort/options.h"

namespace sort_test {

struct exit_called {
    int status;
};

[[noreturn]] inline void throw_exit(int status) { throw exit_called{status}; }

// The words of a command line split on blanks.
inline std::vector<std::string> split(const std::string &args)
{
    std::vector<std::string> words;
    std::istringstream in(args);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// Parses "sort WORDS" into the option state; returns the exit status if the
// parse ended the run, else -1. Messages go to a sink. The words stay alive
// until the next parse, as the option state points into them.
inline int parse_words(std::vector<std::string> args)
{
    static std::vector<std::string> words;
    words = std::move(args);
    words.insert(words.begin(), "sort");
    sort_exit_hook = throw_exit;
    build_char_tables();
    options_reset();
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    FILE *saved = stderr;
    stderr = std::fopen("/dev/null", "w");
    int status = -1;
    try {
        options_parse(static_cast<int>(argv.size()), argv.data());
    } catch (const exit_called &e) {
        status = e.status;
    }
    std::fclose(stderr);
    stderr = saved;
    return status;
}

// Parses a command line that must be valid.
inline void parse(const std::string &args)
{
    if (parse_words(split(args)) != -1)
        throw std::runtime_error("bad test command line: " + args);
}

}  // namespace sort_test
