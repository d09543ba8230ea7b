// Sorting in batches on two threads, runs in temporary files, merges as wide
// as memory and descriptors allow, and the output with its protection of
// inputs.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sort/sort.h"

// The engine's orders look at the lines' prefixes first (see line_rec):
// most pairs of lines differ there, and then that is the answer.
static inline int prefix_order(const line_rec *a, const line_rec *b, bool reverse)
{
    int diff = a->prefix < b->prefix ? -1 : 1;
    return reverse ? -diff : diff;
}

struct whole_line_cmp {
    int operator()(const line_rec *a, const line_rec *b) const
    {
        if (a->prefix != b->prefix)
            return prefix_order(a, b, opt_reverse);
        return compare_whole_lines(a, b);
    }
};
struct keyed_cmp {
    int operator()(const line_rec *a, const line_rec *b) const
    {
        // Prefixes differ only when the first key is plain, and then they
        // decide the first key, which decides the order.
        if (a->prefix != b->prefix)
            return prefix_order(a, b, key_list->reverse);
        // Lines with the same bytes have the same keys: no field is walked
        // for a repeated record.
        if (a->length == b->length && memcmp(a->text, b->text, static_cast<std::size_t>(a->length)) == 0)
            return 0;
        return line_compare(a, b);
    }
};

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

// Batch and merge sizes. The order a run of lines ends up in depends on
// neither while line_compare is a total preorder (equal lines keep their
// input order, across batches through the order of the runs), so such runs
// use batches and merges sized to the memory budget and the open-file limit.
// Otherwise batches and merges keep their small standard sizes, for which
// the outcome of an order that is not transitive is the defined one.
struct engine_sizes {
    std::ptrdiff_t buffer;
    std::ptrdiff_t table;
    std::ptrdiff_t line_limit;
    int fan_in;
};

static engine_sizes sizes_for_run()
{
    if (!line_order_is_total())
        return {SORT_BUFFER_SIZE, SORT_TABLE_SIZE, SORT_LINE_LIMIT, MERGE_FAN_IN};
    int fan_in = WIDE_FAN_IN;
    struct rlimit lim;
    // Standard streams, the output, a merge's own output, and some room.
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
        lim.rlim_cur < static_cast<rlim_t>(WIDE_FAN_IN) + 8)
        fan_in = lim.rlim_cur > 10 ? static_cast<int>(lim.rlim_cur) - 8 : 2;
    return {WIDE_BUFFER_SIZE, WIDE_TABLE_SIZE, WIDE_LINE_LIMIT, fan_in};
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

static void batch_init(batch *b, const engine_sizes &sz)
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

// A thread running body with the handled signals blocked, so that the
// clean-up on a signal runs on the main thread; not joinable when no thread
// is to be had.
template <typename F>
static std::thread helper_thread(F body)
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

// The second core sorts and writes the batches that the main thread hands
// it. Only the main thread creates, closes or removes files and reports
// errors.
class batch_worker {
public:
    batch_worker()
    {
        // Without a thread to be had (a process or memory limit), the main
        // thread sorts every batch itself.
        thread_ = helper_thread([this] { loop(); });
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

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    batch *job_ = nullptr;
    bool stopping_ = false;
    scratch_array scratch_;
};

batch_worker *batch_worker::active_worker = nullptr;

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
    const engine_sizes sz = sizes_for_run();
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
                if (buffer_fill(&cur->buf, in) == 0)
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

// Opens up to want of the names for a merge, fewer when the process runs
// out of descriptors (at least two, and one left over for the merge's own
// output when it is a temporary file). Returns how many were opened.
static int open_group(const char **names, int want, bool needs_output, std::vector<FILE *> &streams)
{
    streams.clear();
    for (int j = 0; j < want; j++) {
        const char *name = names[j];
        FILE *f = strcmp(name, "-") == 0 ? open_input(name, "r") : fopen(name, "r");
        if (!f) {
            if ((errno == EMFILE || errno == ENFILE) && j >= 2 + needs_output)
                break;
            fail_with_cleanup(errno, "%s", name);
        }
        streams.push_back(f);
    }
    int opened = static_cast<int>(streams.size());
    if (opened < want && needs_output) {
        close_stream(streams.back());
        streams.pop_back();
    }
    return static_cast<int>(streams.size());
}

static void remove_merged(const char **names, int n)
{
    for (int j = 0; j < n; j++)
        temp_file_remove(names[j]);
}

void merge_files(const char **names, int n, FILE *out, const char *out_name)
{
    int fan_in = sizes_for_run().fan_in;
    // Which lines meet in which merge can matter only to an order that is
    // not total: that keeps the standard passes, whole groups in order.
    const bool fewest_merged = line_order_is_total();
    std::vector<FILE *> streams;
    for (;;) {
        if (n <= fan_in) {
            int opened = open_group(names, n, false, streams);
            if (opened == n) {
                merge_streams(streams.data(), n, out, out_name);
                remove_merged(names, n);
                return;
            }
            for (FILE *f : streams)
                close_stream(f);
            fan_in = opened > 2 ? opened - 1 : 2;
        }
        // A pass over the names, in order, merging consecutive groups into
        // temporary files (for a total order, only as many as it takes to
        // leave at most fan_in names); the merged file takes its group's
        // place, so lines
        // from an earlier name still precede equal lines from a later one.
        int t = 0;
        for (int g = 0; g < n;) {
            int left = t + (n - g);
            int want = fan_in;
            if (fewest_merged) {
                if (left <= fan_in) {
                    names[t++] = names[g++];
                    continue;
                }
                want = left - fan_in + 1 < fan_in ? left - fan_in + 1 : fan_in;
            }
            want = want < n - g ? want : n - g;
            int m = open_group(names + g, want, true, streams);
            if (m < want)
                fan_in = m;
            const char *temp;
            FILE *tf = create_temp(&temp);
            merge_streams(streams.data(), m, tf, temp);
            close_stream(tf);
            remove_merged(names + g, m);
            // The group's names are consumed before slot t is overwritten.
            names[t++] = temp;
            g += m;
        }
        n = t;
    }
}

// A block of a merge input: bytes read and the lines split from them.
struct merge_block {
    input_buffer buf;
    line_table table;
    int err;  // from buffer_read, reported when the merge comes to the block
};

// Each merge input has two blocks: the merge reads the lines of its current
// block while the other, the spare, is filled with the bytes that follow
// (ahead of need by the reader thread, or at need by the merge itself).
// Whoever moves the spare from WANTED to FILLING fills it; the merge takes
// it over once READY. IDLE: nothing more to read.
enum : int { SPARE_IDLE, SPARE_WANTED, SPARE_FILLING, SPARE_READY };

// The size of a merge block (its buffer's data part a power of two) and
// its most lines: two blocks for each of up to WIDE_FAN_IN inputs, 28 KiB
// each, keep a merge under 11 MB. Smaller blocks cost more hand-overs
// than they save.
inline constexpr std::ptrdiff_t MERGE_BLOCK_SIZE = MERGE_BUFFER_SIZE;
inline constexpr std::ptrdiff_t MERGE_BLOCK_LINES = 256;

// The merge's own fields, touched for every line, share no cache line with
// those the reader thread writes.
struct alignas(64) merge_input {
    const line_rec *lines = nullptr;  // the current block's
    std::ptrdiff_t count = 0;
    std::ptrdiff_t cur = 0;
    FILE *stream = nullptr;
    int current = 0;
    alignas(64) merge_block blocks[2];
    alignas(64) std::atomic<int> spare{SPARE_IDLE};

    merge_block &spare_block() { return blocks[1 - current]; }
    void use_block(int k)
    {
        current = k;
        lines = blocks[k].table.entries;
        count = blocks[k].table.count;
        cur = 0;
    }
};

static void merge_block_init(merge_block *b)
{
    buffer_init(&b->buf, MERGE_BLOCK_SIZE);
    line_table_init(&b->table, MERGE_BLOCK_LINES, MERGE_BLOCK_LINES);
    b->err = 0;
}

// A merge compares most lines on their later keys as well (with many
// inputs, lines that share a first key meet): their bounds are found here,
// which is on the reader thread for blocks read ahead.
static void split_block(merge_block *b)
{
    split_line_bounds(&b->buf, &b->table);
    cache_line_keys(&b->table, true);
}

static void merge_block_free(merge_block *b)
{
    buffer_free(&b->buf);
    line_table_free(&b->table);
}

// Fills the spare block with the lines after the current block's, the
// current block's partial last line first. Ends nothing, whatever thread
// runs it: an error stays in the block.
static void fill_spare(merge_input *in)
{
    const merge_block &from = in->blocks[in->current];
    merge_block &to = in->spare_block();
    to.table.count = 0;
    to.err = buffer_take_carry(&to.buf, &from.buf) ? buffer_read(&to.buf, in->stream) : BUFFER_NO_MEMORY;
    if (to.err == 0 && to.buf.used > 0)
        split_block(&to);
}

// The second core reads the merge's inputs ahead: it fills every spare
// block that is WANTED, in turn, and sleeps when none is. It ends nothing
// and reports nothing; its handled signals are blocked.
class merge_reader {
public:
    merge_reader(merge_input *in, int n, bool start)
        : in_(in), n_(n), wake_batch_(n / 4 < 1 ? 1 : n / 4 > 16 ? 16 : n / 4)
    {
        if (!start)
            return;
        // Without a thread the merge fills every block itself.
        thread_ = helper_thread([this] { loop(); });
        if (thread_.joinable())
            active = this;
    }
    ~merge_reader() { stop(); }
    merge_reader(const merge_reader &) = delete;
    merge_reader &operator=(const merge_reader &) = delete;

    // Called after a spare was made WANTED. A sleeping reader is woken
    // for a few blocks at a time, not for each: the merge fills a WANTED
    // block itself when it needs it first.
    void wake()
    {
        if (!sleeping_.load()) {
            unwoken_ = 0;
            return;
        }
        if (++unwoken_ < wake_batch_)
            return;
        unwoken_ = 0;
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
        wake_.notify_one();
    }
    // Waits for the block being filled, and ends the thread.
    void stop()
    {
        if (!thread_.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_.store(true);
        }
        wake_.notify_one();
        thread_.join();
        active = nullptr;
    }

    // The reader in use, stopped before the run ends on an error.
    static merge_reader *active;

private:
    bool any_wanted() const
    {
        for (int i = 0; i < n_; i++)
            if (in_[i].spare.load() == SPARE_WANTED)
                return true;
        return false;
    }
    void loop()
    {
        while (!stopping_.load(std::memory_order_relaxed)) {
            bool filled = false;
            // From the last input down: inputs that tie run out of their
            // blocks together, from the first up, and the merge fills the
            // first ones itself meanwhile, so neither waits for the other.
            for (int i = n_ - 1; i >= 0 && !stopping_.load(std::memory_order_relaxed); i--) {
                // A plain look first: a locked exchange would take the line
                // from the merge each time.
                int wanted = SPARE_WANTED;
                if (in_[i].spare.load(std::memory_order_relaxed) == SPARE_WANTED &&
                    in_[i].spare.compare_exchange_strong(wanted, SPARE_FILLING, std::memory_order_acquire)) {
                    fill_spare(&in_[i]);
                    in_[i].spare.store(SPARE_READY, std::memory_order_release);
                    filled = true;
                }
            }
            if (filled)
                continue;
            // The merge makes a spare WANTED before it looks at sleeping_,
            // and this thread sets sleeping_ before it looks at the spares:
            // one of the two sees the other's change.
            std::unique_lock<std::mutex> lock(mutex_);
            sleeping_.store(true);
            if (!any_wanted())
                wake_.wait(lock, [this] { return woken_ || stopping_.load(); });
            woken_ = false;
            sleeping_.store(false);
        }
    }

    merge_input *in_;
    int n_;
    int wake_batch_;
    int unwoken_ = 0;  // the merge's count
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    std::atomic<bool> sleeping_{false};
    std::atomic<bool> stopping_{false};
};

merge_reader *merge_reader::active = nullptr;

void engine_quiesce()
{
    if (batch_worker::active_worker)
        batch_worker::active_worker->wait_idle();
    if (merge_reader::active)
        merge_reader::active->stop();
}

static inline void spin_pause()
{
#if defined(__SSE2__)
    _mm_pause();
#endif
}

// Moves an input on to its next block, read ahead or read now; false at
// the input's end. Errors met in reading are reported here, where a merge
// without read-ahead would have met them.
static bool next_block(merge_input *in, merge_reader *reader)
{
    int wanted = SPARE_WANTED;
    if (in->spare.compare_exchange_strong(wanted, SPARE_FILLING, std::memory_order_acquire)) {
        fill_spare(in);
    } else {
        // A block takes microseconds to fill: a short spin first.
        for (int spins = 0; in->spare.load(std::memory_order_acquire) != SPARE_READY; spins++) {
            if (spins < 4096)
                spin_pause();
            else
                std::this_thread::yield();
        }
    }
    const merge_block &next = in->spare_block();
    if (next.err)
        buffer_fail(next.err);
    if (next.buf.used == 0) {
        in->spare.store(SPARE_IDLE);
        return false;
    }
    in->use_block(1 - in->current);
    in->spare.store(SPARE_WANTED);
    reader->wake();
    return true;
}

// Reading ahead is for regular files: a stream given twice (standard
// input), or a pipe or terminal shared with others, is read in the order
// the merge needs it.
static bool can_read_ahead(FILE **streams, int n)
{
    for (int i = 0; i < n; i++) {
        struct stat st;
        if (streams[i] == stdin || fstat(fileno(streams[i]), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
    }
    return true;
}

// A tournament over the inputs' current lines, for an order that is total:
// each inner node keeps the loser of the match played there, the winner
// (the input whose line goes first, ties to the lower input number) goes
// on, and a new line from the winner replays only its own path to the
// root. Finished inputs (no line) lose every match.
template <typename Cmp>
class loser_tree {
public:
    loser_tree(std::vector<const line_rec *> &lines, Cmp cmp)
        : lines_(lines), n_(static_cast<int>(lines.size())), losers_(lines.size() + 1), cmp_(cmp)
    {
        winner_ = n_ > 1 ? play(1) : 0;
    }
    int winner() const { return winner_; }
    // After the winner's line changed.
    void replay()
    {
        int w = winner_;
        for (int node = (w + n_) / 2; node >= 1; node /= 2)
            if (beats(losers_[node], w))
                std::swap(losers_[node], w);
        winner_ = w;
    }

private:
    bool beats(int a, int b) const
    {
        const line_rec *la = lines_[a], *lb = lines_[b];
        if (!la || !lb)
            return la != nullptr;
        int c = cmp_(la, lb);
        return c < 0 || (c == 0 && a < b);
    }
    // Leaves (the inputs) are nodes n_ to 2 n_ - 1, node k's children 2k
    // and 2k + 1.
    int play(int node)
    {
        if (node >= n_)
            return node - n_;
        int a = play(2 * node), b = play(2 * node + 1);
        if (beats(a, b)) {
            losers_[node] = b;
            return a;
        }
        losers_[node] = a;
        return b;
    }

    std::vector<const line_rec *> &lines_;
    int n_;
    std::vector<int> losers_;
    Cmp cmp_;
    int winner_;
};

template <typename Cmp>
static void merge_streams_by(FILE **streams, int n, FILE *out, const char *out_name, Cmp cmp, bool total)
{
    // Inputs keep their places (the reader thread walks them); each one's
    // current line, none when it is finished.
    std::vector<merge_input> in(static_cast<std::size_t>(n));
    std::vector<const line_rec *> lines(static_cast<std::size_t>(n), nullptr);

    // With -u, the last line kept.
    line_copy saved;
    line_copy_init(&saved);
    bool have_saved = false;

    for (int i = 0; i < n; i++) {
        merge_input &input = in[i];
        input.stream = streams[i];
        merge_block_init(&input.blocks[0]);
        if (buffer_fill(&input.blocks[0].buf, input.stream) == 0) {
            close_stream(input.stream);
            merge_block_free(&input.blocks[0]);
            continue;
        }
        merge_block_init(&input.blocks[1]);
        split_block(&input.blocks[0]);
        input.use_block(0);
        input.spare.store(SPARE_WANTED);
        lines[i] = &input.lines[0];
    }
    merge_reader reader(in.data(), n, can_read_ahead(streams, n));

    auto emit = [&](const line_rec *line) {
        if (!opt_unique) {
            write_or_die(line->text, static_cast<std::size_t>(line->length), out, out_name);
        } else if (!have_saved) {
            line_copy_set(&saved, line);
            have_saved = true;
        } else if (cmp(&saved.line, line) != 0) {
            write_or_die(saved.line.text, static_cast<std::size_t>(saved.line.length), out, out_name);
            line_copy_set(&saved, line);
        }
    };
    // Input k's next line, or none at its end (the input then closed).
    auto advance = [&](int k) -> const line_rec * {
        merge_input *src = &in[k];
        if (++src->cur == src->count && !next_block(src, &reader)) {
            close_stream(src->stream);
            merge_block_free(&src->blocks[0]);
            merge_block_free(&src->blocks[1]);
            return nullptr;
        }
        const line_rec *next = &src->lines[src->cur];
        // With many inputs each is a stream of its own that the hardware
        // does not follow: the input's following line is fetched now, as
        // it is compared as soon as this one is written.
        if (src->cur + 1 < src->count) {
            const line_rec *after = next + 1;
            __builtin_prefetch(after->text);
            __builtin_prefetch(after->text + 64);
            __builtin_prefetch(after + 2);
        }
        return next;
    };

    if (total && n > 0) {
        loser_tree<Cmp> tree(lines, cmp);
        for (int top = tree.winner(); lines[top]; top = tree.winner()) {
            emit(lines[top]);
            lines[top] = advance(top);
            tree.replay();
        }
    } else if (!total) {
        // An order that is not total defines the merge by this scan: the
        // inputs kept in the order of their current lines, each new line
        // put before the first entry whose line sorts after it (ties by
        // input number), found from the front.
        std::vector<int> ord;
        for (int i = 0; i < n; i++)
            if (lines[i])
                ord.push_back(i);
        for (std::size_t i = 1; i < ord.size();) {
            if (cmp(lines[ord[i - 1]], lines[ord[i]]) > 0) {
                std::swap(ord[i - 1], ord[i]);
                i = 1;
            } else {
                i++;
            }
        }
        while (!ord.empty()) {
            const int top = ord[0];
            emit(lines[top]);
            const line_rec *next = lines[top] = advance(top);
            if (!next) {
                ord.erase(ord.begin());
                continue;
            }
            std::size_t pos = 1;
            while (pos < ord.size()) {
                int c = cmp(next, lines[ord[pos]]);
                if (c < 0 || (c == 0 && top < ord[pos]))
                    break;
                pos++;
            }
            std::move(ord.begin() + 1, ord.begin() + static_cast<std::ptrdiff_t>(pos), ord.begin());
            ord[pos - 1] = top;
        }
    }
    reader.stop();

    if (have_saved)
        write_or_die(saved.line.text, static_cast<std::size_t>(saved.line.length), out, out_name);
    line_copy_free(&saved);
}

void merge_streams(FILE **streams, int n, FILE *out, const char *out_name)
{
    if (key_list)
        merge_streams_by(streams, n, out, out_name, keyed_cmp{}, line_order_is_total());
    else
        merge_streams_by(streams, n, out, out_name, whole_line_cmp{}, true);
}

// Copies an input that the output might overwrite into a temporary file and
// returns that file's name.
static const char *save_input(const char *name)
{
    FILE *in = open_input(name, "r");
    const char *temp;
    FILE *tf = create_temp(&temp);
    char chunk[COPY_CHUNK];
    for (;;) {
        std::size_t got = fread(chunk, 1, sizeof chunk, in);
        if (got > 0)
            write_or_die(chunk, got, tf, temp);
        if (got < sizeof chunk) {
            if (ferror(in))
                fail_with_cleanup(errno, "%s", name);
            break;
        }
    }
    close_stream(in);
    close_stream(tf);
    return temp;
}

static char output_buffer[1 << 16];

static FILE *with_output_buffer(FILE *out)
{
    setvbuf(out, output_buffer, _IOFBF, sizeof output_buffer);
    return out;
}

// With an output that is also an input, the output is written to a new
// file beside it, which replaces it at the end of the run: until then the
// input stays whole, and a failure or a signal removes the new file with the
// other temporary files. Null when no such file is in use.
static const char *output_replacement = nullptr;
static const char *output_target = nullptr;

// A new file in the output's directory for the output, with the output's
// permission bits. A symbolic link is followed, so that the file it names
// is the one replaced. Null when that directory takes no new file.
static FILE *create_replacement(const struct stat &out_st)
{
    struct stat link_st;
    const char *target = output_name;
    if (lstat(output_name, &link_st) == 0 && S_ISLNK(link_st.st_mode)) {
        target = realpath(output_name, nullptr);
        if (!target)
            return nullptr;
    }
    std::size_t dir_len = 0;
    if (const char *slash = strrchr(target, '/'))
        dir_len = static_cast<std::size_t>(slash - target) + 1;
    char *dir = static_cast<char *>(alloc_or_die(dir_len + 2));
    if (dir_len > 0)
        memcpy(dir, target, dir_len);
    else
        dir[dir_len++] = '.';
    dir[dir_len] = '\0';
    const char *name;
    FILE *f = try_create_temp_in(dir, &name);
    free(dir);
    if (!f)
        return nullptr;
    if (fchmod(fileno(f), out_st.st_mode & 07777) != 0)
        (void)fchmod(fileno(f), out_st.st_mode & 0777);
    output_replacement = name;
    output_target = target;
    return f;
}

FILE *open_output()
{
    if (strcmp(output_name, "-") == 0)
        return with_output_buffer(stdout);
    struct stat out_st;
    if (stat(output_name, &out_st) == 0) {
        bool out_regular = S_ISREG(out_st.st_mode);
        // Which inputs the output may overwrite: any, when the output is not
        // a regular file; else those of the output's name, those that are
        // the same file, and those that are not regular files.
        bool *exposed = static_cast<bool *>(alloc_or_die(static_cast<std::size_t>(input_count)));
        bool same_file = false;
        for (int i = 0; i < input_count; i++) {
            const char *name = input_names[i];
            exposed[i] = true;
            if (!out_regular)
                continue;
            if (strcmp(name, output_name) == 0) {
                same_file = true;
                continue;
            }
            struct stat in_st;
            int r = strcmp(name, "-") == 0 ? fstat(STDIN_FILENO, &in_st) : stat(name, &in_st);
            if (r != 0)
                fail_with_cleanup(errno, "%s", name);
            if (!S_ISREG(in_st.st_mode))
                continue;
            if (in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino)
                same_file = true;
            else
                exposed[i] = false;
        }
        if (same_file) {
            // The output must be writable as it stands: its replacement
            // takes no more rights than writing to it would.
            int fd = open(output_name, O_WRONLY);
            if (fd < 0)
                fail_with_cleanup(errno, "%s", output_name);
            close(fd);
        }
        FILE *out = same_file ? create_replacement(out_st) : nullptr;
        if (out) {
            free(exposed);
            return with_output_buffer(out);
        }
        for (int i = 0; i < input_count; i++)
            if (exposed[i])
                input_names[i] = save_input(input_names[i]);
        free(exposed);
    } else {
        for (int i = 0; i < input_count; i++) {
            struct stat in_st;
            if (strcmp(input_names[i], "-") != 0 && stat(input_names[i], &in_st) != 0)
                fail_with_cleanup(errno, "%s", input_names[i]);
        }
    }
    // The output is created now, as fopen "w" would, but a regular file is
    // truncated only when the first byte is written to it (or at the end of
    // a run that writes nothing). By then a sort has read all of its input,
    // so a failure or a signal before that point leaves the file as it was:
    // it may be one of the inputs, whose saved copy goes with the
    // temporary files.
    FILE *out = open_for_writing(output_name, O_CREAT, 0666);
    struct stat st;
    if (fstat(fileno(out), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        output_to_truncate = out;
    return with_output_buffer(out);
}

void finish_run(FILE *out)
{
    if (output_replacement) {
        // The output is complete in its new file before it takes the
        // output's place; until then, removing the temporary files leaves
        // the output as it was.
        if (fclose(out) != 0)
            fail_with_cleanup(errno, "%s: write error", output_name);
        if (int err = temp_file_rename(output_replacement, output_target))
            fail_with_cleanup(err, "%s: write error", output_name);
        out = nullptr;
    }
    truncate_output();
    remove_temp_files();
    // A named output is closed here, not by the exit, so that a failing
    // close is reported like a failing flush.
    if (out && (out != stdout ? fclose(out) != 0 : fflush(out) != 0))
        report_error(SORT_FAILURE, errno, "%s: write error", output_name);
    if (stdin_was_read && fclose(stdin) != 0)
        report_error(SORT_FAILURE, errno, "%s", output_name);
    if (ferror(stdout) || fclose(stdout) != 0)
        report_error(SORT_FAILURE, errno, "%s: write error", output_name);
}
