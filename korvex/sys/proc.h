// The programs korvex runs (kdefs-parser and mkkdefs), found beside korvex
// itself and never on PATH, and the running of processes: fork and exec
// with an argument vector, no shell.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

enum proc_program { PROC_PARSER, PROC_MKKDEFS };

// The path of a program: kdefs-parser and mkkdefs are beside korvex, in
// the build tree as in bin/ when installed. Dies when the program is not
// there.
const std::string &proc_path(proc_program program);

// Standard streams of a child: a descriptor to put there, or -1 for
// /dev/null (stdin) or korvex's own (stdout, stderr).
struct proc_io {
    int in = -1;
    int out = -1;
    int err = -1;
};

// Starts argv[0] with the environment `env` (NAME=VALUE strings) in the
// directory `cwd` (nullptr: korvex's own). Dies when fork fails; a failed
// exec is reported by the child, which exits with status 127. The child
// gets SIGTERM when the thread that started it ends: start children from
// the main thread.
pid_t proc_spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, const char *cwd,
                 proc_io io);

// korvex's environment without the variables named (NAME, no "=").
std::vector<std::string> proc_environment(const std::vector<std::string> &drop);

// Runs argv to its end and returns its standard output; `status` gets the
// wait status. Used for short outputs (git's file list, the parser's help).
std::string proc_capture(const std::vector<std::string> &argv, const std::vector<std::string> &env, const char *cwd,
                         int *status, bool quiet_stderr);

// A wait status as a message: "exit status N" or "signal N".
std::string proc_status_text(int status);
