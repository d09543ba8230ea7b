/*
 * Gathers named phases of a run and prints them on standard error, and draws a one-line progress
 * display there. Each phase merges every span noted under its name into the earliest start, the
 * latest end and the summed processor time. Times are seconds on the monotonic clock counted from
 * timing_start, so timing_start must run before any span or timing_now. Until then timing_clock0
 * is zero and times count from the clock's own origin. timing_span takes its thread's processor
 * time when made and notes the difference once. The phase list is shared by all threads under
 * timing_mutex.
 */
#include "korvex/indexer/timing.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {
// One phase, merged over every span with its name; the -1 defaults are replaced by the first
// span's values when it is pushed.
struct timing_phase {
    std::string name;
    double from = -1, to = -1, cpu = 0;
};
}  // namespace

// Off until timing_start(true); until then timing_note and timing_print do nothing.
static bool timing_on = false;
static struct timespec timing_clock0;
static std::mutex timing_mutex;
static std::vector<timing_phase> timing_phases;
static bool progress_on = false;

void timing_start(bool on)
{
    clock_gettime(CLOCK_MONOTONIC, &timing_clock0);
    timing_on = on;
}

double timing_now()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Seconds and nanoseconds are subtracted apart, so the nanosecond part may be negative: 3 s
    // 100 ns minus 1 s 900 ns gives 2 + (-800e-9), still the right sum.
    return static_cast<double>(t.tv_sec - timing_clock0.tv_sec) +
           static_cast<double>(t.tv_nsec - timing_clock0.tv_nsec) / 1e9;
}

double timing_cpu(const struct rusage &usage)
{
    // rusage times are timeval, in microseconds, hence 1e6 here and 1e9 for timespec.
    auto secs = [](const struct timeval &tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
    };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

double timing_thread_cpu()
{
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void timing_note(const std::string &name, double from, double to, double cpu)
{
    if (!timing_on)
        return;
    std::lock_guard<std::mutex> lock(timing_mutex);
    // A linear search by name, so a phase noted several times or from several threads stays one
    // entry.
    auto it =
        std::find_if(timing_phases.begin(), timing_phases.end(), [&](const timing_phase &p) { return p.name == name; });
    if (it == timing_phases.end()) {
        timing_phases.push_back({name, from, to, cpu});
        return;
    }
    // Spans 1.0–2.0 and 1.5–3.0 merge to 1.0–3.0 with their processor times added, so a phase's
    // processor time can exceed its length when threads overlap.
    it->from = std::min(it->from, from);
    it->to = std::max(it->to, to);
    it->cpu += cpu;
}

void timing_print()
{
    if (!timing_on)
        return;
    std::lock_guard<std::mutex> lock(timing_mutex);
    // Sorted by start, so phases print in the order they began rather than the order they were
    // noted.
    std::sort(timing_phases.begin(), timing_phases.end(),
              [](const timing_phase &a, const timing_phase &b) { return a.from < b.from; });
    for (const timing_phase &p : timing_phases)
        std::fprintf(stderr, "korvex: time: %-15s %7.2f s to %7.2f s, processor %7.2f s\n", p.name.c_str(), p.from,
                     p.to, p.cpu);
    struct rusage self, children;
    getrusage(RUSAGE_SELF, &self);
    // RUSAGE_CHILDREN counts only children that ended and were waited for; their time is added to
    // korvex's own in the "all" line, which spans from 0 to now.
    getrusage(RUSAGE_CHILDREN, &children);
    std::fprintf(stderr, "korvex: time: %-15s %7.2f s to %7.2f s, processor %7.2f s\n", "all", 0.0, timing_now(),
                 timing_cpu(self) + timing_cpu(children));
}

// cpu0_ is this thread's processor time, so the span must end on the thread that made it for the
// difference to mean anything.
timing_span::timing_span(std::string name) : name_(std::move(name)), from_(timing_now()), cpu0_(timing_thread_cpu()) {}

timing_span::~timing_span() { end(); }

void timing_span::end()
{
    // ended_ keeps a later end() or the destructor from noting the span a second time.
    if (!ended_)
        timing_note(name_, from_, timing_now(), timing_thread_cpu() - cpu0_);
    ended_ = true;
}

// Only a terminal on descriptor 2 gets progress, so redirected error output gets no control
// sequences.
void progress_start() { progress_on = isatty(2); }

void progress_text(const char *text)
{
    // "\r\033[K" returns to the line's start and erases it, so each call rewrites the same line.
    if (progress_on)
        std::fprintf(stderr, "\r\033[K%s", text);
}

void progress_show(const char *stage, size_t done, size_t total)
{
    if (progress_on)
        std::fprintf(stderr, "\r\033[Kkorvex: %s: %zu/%zu files", stage, done, total);
}

void progress_clear()
{
    if (progress_on)
        std::fputs("\r\033[K", stderr);
}
