/*
 * Records SIGINT, SIGTERM and SIGHUP in a flag instead of dying at once, so the main thread can
 * run the command's cleanup at a point it chooses and then end by the same signal; SIGPIPE is
 * ignored. The handler only stores the signal number, and when several arrive the last one wins.
 */
#include "korvex/sys/signals.h"

#include "korvex/sys/diag.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

static volatile sig_atomic_t signals_pending = 0;

static void signals_record(int sig) { signals_pending = sig; }

void signals_catch()
{
    struct sigaction sa {};
    sa.sa_handler = signals_record;
    sigemptyset(&sa.sa_mask);
    for (int sig : SIGNALS_CAUGHT)
        sigaction(sig, &sa, nullptr);
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ign, nullptr);
}

int signals_caught() { return signals_pending; }

void signals_block(bool block)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : SIGNALS_CAUGHT)
        sigaddset(&set, sig);
    sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// Set during static initialization, so it names the thread that ran it; signals_poll acts only
// there.
static const std::thread::id signals_main_thread = std::this_thread::get_id();

void signals_poll()
{
    if (int sig = signals_pending; sig && std::this_thread::get_id() == signals_main_thread)
        signals_die_by(sig);
}

void signals_die_by(int sig)
{
    diag_cleanup();
    std::fflush(stdout);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    signals_block(false);
    raise(sig);
    // Reached only if raising the now-default signal did not end the process, giving the shell's
    // usual 128 + signal exit code.
    std::_Exit(128 + sig);
}
