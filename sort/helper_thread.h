// The helper threads of the stages (the run builder's worker, a merge's
// reader).
#pragma once

#include <csignal>
#include <cstddef>
#include <pthread.h>
#include <sys/mman.h>

// A helper thread's stack is reserved with the program, not mapped when the
// thread starts: under a limit on the address space a mapped stack would
// take the room that the run's buffers need, so that a run could fail with
// a limit at which it succeeds without the thread. Its lowest page is made
// a guard page on first use, but under AddressSanitizer, whose leak check
// reads every global.
inline constexpr std::size_t HELPER_STACK_SIZE = std::size_t{512} << 10;
inline constexpr std::size_t HELPER_GUARD_SIZE = 4096;

struct helper_stack {
    alignas(HELPER_GUARD_SIZE) char bytes[HELPER_STACK_SIZE];
    bool guarded;
};

// One thread on a helper_stack, running with the signals that the run
// handles blocked, so that the clean-up on a signal runs on the main thread.
// The stack must not be used by another thread until this one is joined.
class helper_thread {
public:
    helper_thread() = default;
    helper_thread(const helper_thread &) = delete;
    helper_thread &operator=(const helper_thread &) = delete;

    // Starts fn(arg) with the signals of `handled` blocked; false, and
    // nothing started, when no thread is to be had (a process limit).
    bool start(void *(*fn)(void *), void *arg, helper_stack *stack, const sigset_t &handled)
    {
#if !defined(__SANITIZE_ADDRESS__)
        if (!stack->guarded) {
            stack->guarded = true;
            (void)mprotect(stack->bytes, HELPER_GUARD_SIZE, PROT_NONE);
        }
#endif
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0)
            return false;
        bool ok =
            pthread_attr_setstack(&attr, stack->bytes + HELPER_GUARD_SIZE, HELPER_STACK_SIZE - HELPER_GUARD_SIZE) == 0;
        sigset_t saved;
        pthread_sigmask(SIG_BLOCK, &handled, &saved);
        ok = ok && pthread_create(&thread_, &attr, fn, arg) == 0;
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        pthread_attr_destroy(&attr);
        started_ = ok;
        return ok;
    }
    bool joinable() const { return started_; }
    void join()
    {
        pthread_join(thread_, nullptr);
        started_ = false;
    }

private:
    pthread_t thread_{};
    bool started_ = false;
};
