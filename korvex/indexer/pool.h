// korvex's threads, which sort shards and merge them, and their queue of
// tasks. They never take signals (the main thread does). A task that fails
// (diag_die on its thread, a failed allocation) stops the pool: queued
// tasks are dropped, running ones see the stop flag and end early, and the
// main thread reports the first failure at its next pool_check.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

// The threads to start with the first task (at least one).
void pool_set_threads(int threads);
void pool_queue(std::function<void()> task);
// Set once the pool is stopping (a failure, an interrupt or the cleanup):
// long tasks look at it and end early.
const std::atomic<bool> &pool_stop_flag();
// On the main thread: ends korvex with the first task's failure, if any.
void pool_check();
// On the main thread: waits until every task is done, watching for
// signals and failures meanwhile, and ends the threads.
void pool_wait_all();
// Ends the threads (their tasks cut short); no task writes anything
// afterwards. From a thread of the pool, only tells the others.
void pool_shutdown();

// Tasks done are told through this condition, under this mutex; the main
// thread waits on it for a task or a child.
std::mutex &pool_mutex();
std::condition_variable &pool_wake();
