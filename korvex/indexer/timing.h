// Where an indexing run spends its time, and what it shows meanwhile.
//
// Phase times, printed on standard error under KORVEX_TIMING: each phase's
// span on the clock of the run and its processor time (the parsers',
// korvex's threads' or mkkdefs's), "korvex: time: PHASE FROM s to TO s,
// processor CPU s", then "all" (korvex and its programs together).
//
// Progress, on standard error when it is a terminal: one line rewritten in
// place ("korvex: STAGE: DONE/TOTAL files").
#pragma once

#include <cstddef>
#include <string>

struct rusage;

// Starts the clock of the run; ON: phases are gathered and printed.
void timing_start(bool on);
// Seconds since timing_start.
double timing_now();
// The processor time of this thread, and that in USAGE (user and system).
double timing_thread_cpu();
double timing_cpu(const struct rusage &usage);
// Adds a span and processor time to the phase NAME.
void timing_note(const std::string &name, double from, double to, double cpu);
// The phases in the order they began, then "all".
void timing_print();

// A phase on this thread, from here to the end of the scope.
class timing_span {
public:
    explicit timing_span(std::string name);
    ~timing_span();
    timing_span(const timing_span &) = delete;
    timing_span &operator=(const timing_span &) = delete;
    // Ends the span here (noted once).
    void end();

private:
    std::string name_;
    double from_, cpu0_;
    bool ended_ = false;
};

// Shows progress from now on when standard error is a terminal.
void progress_start();
void progress_text(const char *text);
void progress_show(const char *stage, size_t done, size_t total);
// Clears the progress line, if one is shown.
void progress_clear();
