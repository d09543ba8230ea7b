/*
 * Runs queued tasks on worker threads that start with the first task. The tasks wait in a queue
 * under pool_lock. pool_busy counts tasks queued or running, and each worker counts one down and
 * wakes every waiter after each task. A task that throws records the first failure, sets the stop
 * flag that long tasks poll, and drops the queue. The caller's thread reports that failure through
 * pool_check, or through pool_wait_all, which then joins the threads.
 */
#include "korvex/indexer/pool.h"

#include "korvex/sys/diag.h"
#include "korvex/sys/proc.h"
#include "korvex/sys/signals.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <thread>
#include <vector>

static int pool_threads_wanted = 1;
static std::vector<std::thread> pool_threads;
static std::mutex pool_lock;
static std::condition_variable pool_cond;
static std::deque<std::function<void()>> pool_tasks;
static size_t pool_busy = 0;  // tasks queued or running
static bool pool_quit = false;
static std::atomic<bool> pool_stop{false};
static std::exception_ptr pool_failure;

std::mutex &pool_mutex() { return pool_lock; }
std::condition_variable &pool_wake() { return pool_cond; }
const std::atomic<bool> &pool_stop_flag() { return pool_stop; }

void pool_set_threads(int threads) { pool_threads_wanted = threads > 0 ? threads : 1; }

// Runs one task; its failure stops the pool.
static void pool_run(const std::function<void()> &task)
{
    try {
        task();
    } catch (...) {
        std::lock_guard<std::mutex> lock(pool_lock);
        // Only the first failure is kept; later ones are dropped.
        if (!pool_failure)
            pool_failure = std::current_exception();
        pool_stop = true;
        pool_tasks.clear();
        pool_busy = 0;  // the tasks dropped; the running ones end on their own
    }
}

static void pool_worker()
{
    std::unique_lock<std::mutex> lock(pool_lock);
    for (;;) {
        pool_cond.wait(lock, [] { return pool_quit || !pool_tasks.empty(); });
        // A worker still runs the tasks left after pool_quit is set, so pool_join drains the queue
        // before the threads end.
        if (pool_tasks.empty())
            return;
        std::function<void()> task = std::move(pool_tasks.front());
        pool_tasks.pop_front();
        lock.unlock();
        // Once stopped, a popped task is skipped but still counted down below.
        if (!pool_stop)
            pool_run(task);
        lock.lock();
        // The guard keeps the count from wrapping when a failure zeroed it while this task ran.
        if (pool_busy > 0)
            --pool_busy;
        // This wakes pool_wait_all and pipeline_wait too, which waits on this condition through
        // pool_wake.
        pool_cond.notify_all();
    }
}

void pool_queue(std::function<void()> task)
{
    std::lock_guard<std::mutex> lock(pool_lock);
    if (pool_stop)
        return;
    // The thread count comes from pool_set_threads: 1 if it was never called, or was given zero or
    // less.
    if (pool_threads.empty()) {
        // Started with the signals blocked, which they keep.
        signals_block(true);
        try {
            for (int i = 0; i < pool_threads_wanted; ++i)
                pool_threads.emplace_back(pool_worker);
        } catch (...) {
            signals_block(false);
            throw;
        }
        signals_block(false);
    }
    ++pool_busy;
    pool_tasks.push_back(std::move(task));
    pool_cond.notify_all();
}

void pool_check()
{
    std::exception_ptr failure;
    {
        std::lock_guard<std::mutex> lock(pool_lock);
        failure = pool_failure;
    }
    if (failure)
        diag_fail(diag_describe(failure));
}

static void pool_join()
{
    {
        std::lock_guard<std::mutex> lock(pool_lock);
        pool_quit = true;
    }
    pool_cond.notify_all();
    for (std::thread &t : pool_threads)
        t.join();
    pool_threads.clear();
    std::lock_guard<std::mutex> lock(pool_lock);
    // Cleared so that the next pool_queue starts fresh threads, pool_threads being empty again.
    pool_quit = false;
}

void pool_wait_all()
{
    {
        std::unique_lock<std::mutex> lock(pool_lock);
        // Waking every 100 ms lets signals be handled while tasks run; a failure ends the wait
        // early so pool_check can report it.
        while (pool_busy > 0 && !pool_failure) {
            pool_cond.wait_for(lock, std::chrono::milliseconds(100));
            lock.unlock();
            signals_poll();
            lock.lock();
        }
    }
    pool_check();
    pool_join();
}

void pool_shutdown()
{
    {
        std::lock_guard<std::mutex> lock(pool_lock);
        pool_stop = true;
        pool_tasks.clear();
    }
    pool_cond.notify_all();
    // A pool thread cannot join itself, so from inside a task only the stop and the emptied queue
    // take effect.
    if (std::find_if(pool_threads.begin(), pool_threads.end(), [](const std::thread &t) {
            return t.get_id() == std::this_thread::get_id();
        }) != pool_threads.end())
        return;
    pool_join();
}
