// The programs an indexing run starts (the parsers and mkkdefs), known
// until they are reaped, so that the cleanup can end them.
#pragma once

#include "korvex/sys/proc.h"

#include <string>
#include <vector>

struct rusage;

// proc_spawn, and the child known.
pid_t children_spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, const char *cwd,
                     proc_io io);
// Waits for any child and forgets it; USAGE gets its processor time. With
// NOHANG, 0 when none has ended. Dies when the wait fails; a signal caught
// meanwhile or before ends korvex (signals_poll).
pid_t children_reap(int *status, struct rusage *usage, bool nohang = false);
// Ends every child (SIGTERM), and waits for them.
void children_end_all();
