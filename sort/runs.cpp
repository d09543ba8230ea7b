// Run building: batches read by the main thread, sorted in memory and
// written by the worker thread when it is free (else by the main thread),
// to the output when everything fits into one batch, else as runs into
// temporary files for merge_files.
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "sort/compare.h"
#include "sort/diag.h"
#include "sort/helper_thread.h"
#include "sort/lines.h"
#include "sort/merge.h"
#include "sort/runs.h"
#include "sort/tempfiles.h"

// Top-down stable merge sort: on equal lines the first half's entry goes
// first. Only the first half is moved out to the scratch array for a merge
// (so scratch needs n / 2 entries); the merged lines fill the array from the
// front, never overtaking the second half's next entry.
template <typename Cmp>
static void merge_sort(line_rec *lines, std::ptrdiff_t n, line_rec *scratch, Cmp cmp)
{
    if (n == 2) {
        if (cmp(&lines[0], &lines[1]) > 0) {
            line_rec t = lines[0];
            lines[0] = lines[1];
            lines[1] = t;
        }
        return;
    }
    std::ptrdiff_t nlo = n / 2;
    std::ptrdiff_t nhi = n - nlo;
    if (nlo > 1)
        merge_sort(lines, nlo, scratch, cmp);
    if (nhi > 1)
        merge_sort(lines + nlo, nhi, scratch, cmp);
    memcpy(scratch, lines, sizeof(line_rec) * static_cast<std::size_t>(nlo));
    const line_rec *lo = scratch;
    const line_rec *lo_end = scratch + nlo;
    const line_rec *hi = lines + nlo;
    const line_rec *hi_end = lines + n;
    line_rec *t = lines;
    while (lo < lo_end && hi < hi_end) {
        if (cmp(lo, hi) <= 0)
            *t++ = *lo++;
        else
            *t++ = *hi++;
    }
    memcpy(t, lo, sizeof(line_rec) * static_cast<std::size_t>(lo_end - lo));
}

void sort_line_array(line_rec *lines, std::ptrdiff_t n, line_rec *scratch)
{
    if (n < 2)
        return;
    if (key_list)
        merge_sort(lines, n, scratch, keyed_cmp{});
    else
        merge_sort(lines, n, scratch, whole_line_cmp{});
}

// Batch sizes. The order a run of lines ends up in does not depend on them
// while line_compare is a total preorder (equal lines keep their input order,
// across batches through the order of the runs), so such runs use batches
// sized to the memory budget. Otherwise batches keep their small standard
// sizes, for which the outcome of an order that is not transitive is the
// defined one.
struct run_sizes {
    std::ptrdiff_t buffer;
    std::ptrdiff_t table;
    std::ptrdiff_t line_limit;
};

static run_sizes sizes_for_run()
{
    if (!line_order_is_total())
        return {SORT_BUFFER_SIZE, SORT_TABLE_SIZE, SORT_LINE_LIMIT};
    return {WIDE_BUFFER_SIZE, WIDE_TABLE_SIZE, WIDE_LINE_LIMIT};
}

// Scratch entries for sort_line_array over n lines.
struct scratch_array {
    line_rec *entries = nullptr;
    std::ptrdiff_t size = 0;

    void reserve(std::ptrdiff_t n)
    {
        std::ptrdiff_t need = n / 2 > 0 ? n / 2 : 1;
        if (size >= need)
            return;
        size = size ? size : need;
        while (size < need)
            size *= 2;
        entries = static_cast<line_rec *>(realloc_or_die(entries, sizeof(line_rec) * static_cast<std::size_t>(size)));
    }
    ~scratch_array() { free(entries); }
};

// One batch of lines in memory, and where it goes.
struct batch {
    input_buffer buf;
    line_table table;
    FILE *dest;
    const char *dest_name;
    int write_errno;  // a failed write to dest, reported by the main thread
};

static void batch_init(batch *b, const run_sizes &sz)
{
    buffer_init(&b->buf, sz.buffer);
    line_table_init(&b->table, sz.table, sz.line_limit);
    b->dest = nullptr;
    b->dest_name = nullptr;
    b->write_errno = 0;
}

static void batch_free(batch *b)
{
    line_table_free(&b->table);
    buffer_free(&b->buf);
}

// Sorts a batch of split lines and writes it to its destination; a failed
// write is kept in the batch, not reported, as this may run on the worker
// thread, which finds the lines' keys as well (the later keys' bounds
// with the first key's, in one walk: most lines of a batch meet a line
// with the same first key).
static void sort_and_write(batch *b, line_rec *scratch)
{
    cache_line_keys(&b->table, true);
    line_rec *lines = b->table.entries;
    std::ptrdiff_t n = b->table.count;
    sort_line_array(lines, n, scratch);
    FILE *dest = b->dest;
    for (std::ptrdiff_t k = 0; k < n; k++) {
        if (opt_unique && k > 0 && line_compare(&lines[k], &lines[k - 1]) == 0)
            continue;
        std::size_t len = static_cast<std::size_t>(lines[k].length);
        if (fwrite_unlocked(lines[k].text, 1, len, dest) != len) {
            b->write_errno = errno;
            return;
        }
    }
}

// The second core sorts and writes the batches that the main thread hands
// it. Only the main thread creates, closes or removes files and reports
// errors.
class batch_worker {
public:
    batch_worker()
    {
        // Without a thread to be had (a process or memory limit), the main
        // thread sorts every batch itself.
        sigset_t handled;
        handled_signal_set(&handled);
        thread_.start(
            [](void *self) -> void * {
                static_cast<batch_worker *>(self)->loop();
                return nullptr;
            },
            this, &stack_, handled);
        active_worker = this;
    }
    ~batch_worker()
    {
        active_worker = nullptr;
        if (!thread_.joinable())
            return;
        wait_idle();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    batch_worker(const batch_worker &) = delete;
    batch_worker &operator=(const batch_worker &) = delete;

    // The scratch array is grown here, by the main thread, while idle.
    void start(batch *b)
    {
        wait_idle();
        scratch_.reserve(b->table.count);
        if (!thread_.joinable()) {
            sort_and_write(b, scratch_.entries);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = b;
        }
        wake_.notify_all();
    }
    void wait_idle()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return job_ == nullptr; });
    }
    bool idle()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return job_ == nullptr;
    }

    // The worker in use, waited for before the run ends on an error.
    static batch_worker *active_worker;

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return job_ != nullptr || stopping_; });
            if (!job_)
                return;
            batch *b = job_;
            lock.unlock();
            sort_and_write(b, scratch_.entries);
            lock.lock();
            job_ = nullptr;
            idle_.notify_all();
        }
    }

    static helper_stack stack_;
    helper_thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    batch *job_ = nullptr;
    bool stopping_ = false;
    scratch_array scratch_;
};

batch_worker *batch_worker::active_worker = nullptr;
helper_stack batch_worker::stack_;

// Ends a run file once its batch is written: its write error, if any, is
// reported now, on the main thread.
static void finish_run_file(batch *b)
{
    if (!b->dest)
        return;
    if (b->write_errno)
        fail_with_cleanup(b->write_errno, "%s: write error", b->dest_name);
    close_stream(b->dest);
    b->dest = nullptr;
}

void sort_files(const char **names, int n, FILE *out, const char *out_name)
{
    const run_sizes sz = sizes_for_run();
    // The main thread reads every batch. A batch goes to the worker when it
    // is free; otherwise the main thread sorts and writes it itself, so that
    // both threads keep busy whichever of reading and sorting takes longer.
    // Each run's name is kept in creation order for the merge.
    batch batches[2];
    batch_init(&batches[0], sz);
    batch_init(&batches[1], sz);
    std::vector<const char *> runs;
    {
        // Freed, with the batches, before the merge.
        scratch_array scratch;
        batch_worker worker;
        batch *cur = &batches[0];  // read next; never the worker's
        batch *held = nullptr;     // the worker's, until its run is finished
        for (int i = 0; i < n; i++) {
            FILE *in = open_input(names[i], "r");
            for (;;) {
                if (buffer_fill(&cur->buf, in, names[i]) == 0)
                    break;
                split_line_bounds(&cur->buf, &cur->table);
                if (feof(in) && i == n - 1 && runs.empty() && cur->buf.carry == 0) {
                    // Everything fitted into this one batch.
                    cur->dest = out;
                    truncate_output();
                    scratch.reserve(cur->table.count);
                    sort_and_write(cur, scratch.entries);
                    if (cur->write_errno)
                        fail_with_cleanup(cur->write_errno, "%s: write error", out_name);
                    cur->dest = nullptr;
                    break;
                }
                cur->dest = create_temp(&cur->dest_name);
                runs.push_back(cur->dest_name);
                if (!held || worker.idle()) {
                    batch *other = cur == &batches[0] ? &batches[1] : &batches[0];
                    if (held)
                        finish_run_file(held);
                    if (!buffer_take_carry(&other->buf, &cur->buf))
                        out_of_memory();
                    worker.start(cur);
                    held = cur;
                    cur = other;
                } else {
                    // The partial line at the end stays for the next read.
                    scratch.reserve(cur->table.count);
                    sort_and_write(cur, scratch.entries);
                    finish_run_file(cur);
                }
            }
            close_stream(in);
        }
        worker.wait_idle();
        if (held)
            finish_run_file(held);
    }
    batch_free(&batches[0]);
    batch_free(&batches[1]);

    if (!runs.empty())
        merge_files(runs.data(), static_cast<int>(runs.size()), out, out_name);
}

void runs_quiesce()
{
    if (batch_worker::active_worker)
        batch_worker::active_worker->wait_idle();
}
