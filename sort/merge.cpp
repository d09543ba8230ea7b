// Merging: passes over sorted files through temporary files, and the merge
// of open streams, whose inputs the reader thread reads ahead.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sort/compare.h"
#include "sort/diag.h"
#include "sort/helper_thread.h"
#include "sort/lines.h"
#include "sort/merge.h"
#include "sort/tempfiles.h"

// The widest merge. How many runs meet in which merge does not change the
// output while line_compare is a total preorder, so such merges take as many
// inputs as memory and the open-file limit allow; otherwise merges keep
// their standard width, for which the outcome of an order that is not
// transitive is the defined one.
static int merge_fan_in()
{
    if (!line_order_is_total())
        return MERGE_FAN_IN;
    int fan_in = WIDE_FAN_IN;
    struct rlimit lim;
    // Standard streams, the output, a merge's own output, and some room.
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
        lim.rlim_cur < static_cast<rlim_t>(WIDE_FAN_IN) + 8)
        fan_in = lim.rlim_cur > 10 ? static_cast<int>(lim.rlim_cur) - 8 : 2;
    return fan_in;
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
    int fan_in = merge_fan_in();
    // Which lines meet in which merge can matter only to an order that is
    // not total: that keeps the standard passes, whole groups in order.
    const bool fewest_merged = line_order_is_total();
    std::vector<FILE *> streams;
    for (;;) {
        if (n <= fan_in) {
            int opened = open_group(names, n, false, streams);
            if (opened == n) {
                merge_streams(streams.data(), names, n, out, out_name);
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
            merge_streams(streams.data(), names + g, m, tf, temp);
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
    const char *name = nullptr;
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
        : in_(in), n_(n), wake_batch_(n / 4 < 1    ? 1
                                      : n / 4 > 16 ? 16
                                                   : n / 4)
    {
        if (!start)
            return;
        // Without a thread the merge fills every block itself.
        sigset_t handled;
        handled_signal_set(&handled);
        if (thread_.start(
                [](void *self) -> void * {
                    static_cast<merge_reader *>(self)->loop();
                    return nullptr;
                },
                this, &stack_, handled))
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
    static helper_stack stack_;
    helper_thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    std::atomic<bool> sleeping_{false};
    std::atomic<bool> stopping_{false};
};

merge_reader *merge_reader::active = nullptr;
helper_stack merge_reader::stack_;

void merge_quiesce()
{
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
        buffer_fail(next.err, in->name);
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

// A merge of open streams in progress: the inputs, each one's current line
// (none when it is finished), the output and, with -u, the last line kept.
// Inputs keep their places, as the reader thread walks them.
template <typename Cmp>
struct stream_merge {
    stream_merge(int n, FILE *to, const char *to_name, Cmp order)
        : in(static_cast<std::size_t>(n)), lines(static_cast<std::size_t>(n), nullptr), out(to), out_name(to_name),
          cmp(order)
    {
        line_copy_init(&saved);
    }
    ~stream_merge() { line_copy_free(&saved); }
    stream_merge(const stream_merge &) = delete;
    stream_merge &operator=(const stream_merge &) = delete;

    // Reads each input's first block; an empty input is closed at once.
    void open_inputs(FILE **streams, const char **names)
    {
        for (std::size_t i = 0; i < in.size(); i++) {
            merge_input &input = in[i];
            input.stream = streams[i];
            input.name = names[i];
            merge_block_init(&input.blocks[0]);
            if (buffer_fill(&input.blocks[0].buf, input.stream, input.name) == 0) {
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
    }

    // Writes a line that won, or with -u keeps it until a line that differs
    // comes.
    void emit(const line_rec *line)
    {
        if (!opt_unique) {
            write_or_die(line->text, static_cast<std::size_t>(line->length), out, out_name);
        } else if (!have_saved) {
            line_copy_set(&saved, line);
            have_saved = true;
        } else if (cmp(&saved.line, line) != 0) {
            write_or_die(saved.line.text, static_cast<std::size_t>(saved.line.length), out, out_name);
            line_copy_set(&saved, line);
        }
    }

    // Input k's next line, or none at its end (the input then closed).
    const line_rec *advance(int k)
    {
        merge_input *src = &in[k];
        if (++src->cur == src->count && !next_block(src, reader)) {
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
    }

    // For an order that is total: the winner of a tournament goes next.
    void merge_by_tree()
    {
        loser_tree<Cmp> tree(lines, cmp);
        for (int top = tree.winner(); lines[top]; top = tree.winner()) {
            emit(lines[top]);
            lines[top] = advance(top);
            tree.replay();
        }
    }

    // An order that is not total defines the merge by this scan: the inputs
    // kept in the order of their current lines, each new line put before the
    // first entry whose line sorts after it (ties by input number), found
    // from the front.
    void merge_by_scan()
    {
        std::vector<int> ord;
        for (std::size_t i = 0; i < lines.size(); i++)
            if (lines[i])
                ord.push_back(static_cast<int>(i));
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

    // With -u, the last line kept is written.
    void write_saved()
    {
        if (have_saved)
            write_or_die(saved.line.text, static_cast<std::size_t>(saved.line.length), out, out_name);
    }

    std::vector<merge_input> in;
    std::vector<const line_rec *> lines;
    FILE *out;
    const char *out_name;
    Cmp cmp;
    merge_reader *reader = nullptr;
    line_copy saved;
    bool have_saved = false;
};

template <typename Cmp>
static void merge_streams_by(FILE **streams, const char **names, int n, FILE *out, const char *out_name, Cmp cmp,
                             bool total)
{
    stream_merge<Cmp> m(n, out, out_name, cmp);
    m.open_inputs(streams, names);
    merge_reader reader(m.in.data(), n, can_read_ahead(streams, n));
    m.reader = &reader;
    if (total && n > 0)
        m.merge_by_tree();
    else if (!total)
        m.merge_by_scan();
    reader.stop();
    m.write_saved();
}

void merge_streams(FILE **streams, const char **names, int n, FILE *out, const char *out_name)
{
    if (key_list)
        merge_streams_by(streams, names, n, out, out_name, keyed_cmp{}, line_order_is_total());
    else
        merge_streams_by(streams, names, n, out, out_name, whole_line_cmp{}, true);
}
