// KDEFS, the tag database of the names DEFS defines, which the parsers read
// for references and symbols where no names table serves them.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

struct rusage;

// Makes the names table of the names of DIR/DEFS (defined.h), and starts
// mkkdefs (run with the environment ENV) on the same names, one a line, to
// make DIR/KDEFS. With a table, mkkdefs runs on beside the parsers of
// references, which read the table; without one, KDEFS is made on return.
void kdefs_make(const std::string &dir, const std::vector<std::string> &env);
// Whether PID, a child that ended with STATUS, is that mkkdefs: then its end
// is taken (a failure ends korvex).
bool kdefs_reaped(pid_t pid, int status, const struct rusage &usage);
// Waits for that mkkdefs, if it still runs.
void kdefs_wait();
// DIR/KDEFS as the last index's FROM: linked, or copied; no names table.
void kdefs_keep(const std::string &from, const std::string &dir);
