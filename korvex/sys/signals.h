// The signals that end korvex: caught, so that an interrupted command
// removes what it made (diag_cleanup) and then ends by the same signal.
#pragma once

#include <csignal>

// The signals caught.
inline constexpr int SIGNALS_CAUGHT[] = {SIGINT, SIGTERM, SIGHUP};

// SIGINT, SIGTERM and SIGHUP are caught (without SA_RESTART, so that a wait
// returns) and recorded; SIGPIPE is ignored (a write to a dead child fails
// instead). signals_caught() is the signal caught, or 0.
void signals_catch();
int signals_caught();
// Blocks or unblocks the caught signals around steps that must finish.
void signals_block(bool block);
// Ends the process by the signal caught, as if korvex had not caught it
// (after diag_cleanup).
[[noreturn]] void signals_die_by(int sig);
// On the main thread, once a signal was caught: the cleanup, then the end
// by that signal. Called where a wait or a transfer was interrupted and
// between steps of long work.
void signals_poll();
