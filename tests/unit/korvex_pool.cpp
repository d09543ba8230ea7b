// korvex's pool of threads: a task that fails ends the run once, from the
// main thread, with one message and status 1, whatever fails and however
// many fail at once; the cleanup runs first, once, so that the message is
// the last line (a cleanup that fails tells the first failure, then its
// own).
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdio>
#include <new>
#include <thread>

#include "korvex/indexer/pool.h"
#include "korvex/sys/diag.h"

namespace {

void cleanup() { std::fputs("cleaned\n", stderr); }

void failing_cleanup() { diag_die("cleanup failed"); }

// Runs TASKS failing tasks at once (each waits for the others before it
// fails), then waits for the pool.
void fail_together(int tasks, bool bad_alloc, void (*clean)() = cleanup)
{
    diag_on_exit(clean);
    pool_set_threads(tasks);
    static std::barrier<> together(tasks);
    for (int i = 0; i < tasks; ++i)
        pool_queue([bad_alloc, i] {
            together.arrive_and_wait();
            if (bad_alloc)
                throw std::bad_alloc();
            diag_die("task %d failed", i % 1);
        });
    pool_wait_all();
    std::fputs("not reached\n", stderr);
}

TEST(KorvexPool, FailuresEndTheRunOnce)
{
    EXPECT_EXIT(fail_together(1, false), ::testing::ExitedWithCode(1), "^cleaned\nkorvex: task 0 failed\n$");
    EXPECT_EXIT(fail_together(4, false), ::testing::ExitedWithCode(1), "^cleaned\nkorvex: task 0 failed\n$");
    EXPECT_EXIT(fail_together(3, true), ::testing::ExitedWithCode(1), "^cleaned\nkorvex: out of memory\n$");
    EXPECT_EXIT(fail_together(2, false, failing_cleanup), ::testing::ExitedWithCode(1),
                "^korvex: task 0 failed\nkorvex: cleanup failed\n$");
}

TEST(KorvexPool, TasksRunAndTheMainThreadWaits)
{
    pool_set_threads(3);
    std::atomic<int> done{0};
    for (int i = 0; i < 100; ++i)
        pool_queue([&done] { ++done; });
    pool_wait_all();
    EXPECT_EQ(done.load(), 100);
}

}  // namespace
