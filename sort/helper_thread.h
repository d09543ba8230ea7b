// The helper threads of the stages (the run builder's worker, a merge's
// reader).
#pragma once

#include <csignal>
#include <pthread.h>
#include <system_error>
#include <thread>

#include "sort/tempfiles.h"

// A thread running body with the handled signals blocked, so that the
// clean-up on a signal runs on the main thread; not joinable when no thread
// is to be had.
template <typename F>
std::thread helper_thread(F body)
{
    sigset_t handled, saved;
    handled_signal_set(&handled);
    pthread_sigmask(SIG_BLOCK, &handled, &saved);
    std::thread t;
    try {
        t = std::thread(body);
    } catch (const std::system_error &) {
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return t;
}
