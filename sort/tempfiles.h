// Temporary files and streams: names, the registry and its
// removal, opening, writing and closing streams, and the fatal signals.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <sys/types.h>

inline constexpr std::size_t COPY_CHUNK = 8192;

extern bool stdin_was_read;

// Bounded attempts at a free name for a temporary file; past it, the
// creation fails with the last name and its error.
inline constexpr int TEMP_NAME_ATTEMPTS = 100;

// A write stream on a file opened with O_WRONLY and the flags; failure is
// reported under the name and ends the run.
FILE *open_for_writing(const char *name, int flags, mode_t mode);
// A new temporary file in temp_dir, registered for removal, its name in
// *name; failure ends the run.
FILE *create_temp(const char **name);
// The same for the output of a run, with the stream buffer left to the
// caller.
FILE *create_temp_for_output(const char **name);
// The same in another directory, with the stream buffer left to the
// caller; null (nothing registered) on failure.
FILE *try_create_temp_in(const char *dir, const char **name);
// Renames a registered file and unregisters it; 0 or the error.
int temp_file_rename(const char *name, const char *to);
void temp_file_remove(const char *name);
// Takes a registered file out of the registry without removing it, so that
// neither a failure nor a signal removes it: from now on a fatal signal
// writes note (a whole message, kept by the caller) to standard error before
// the process ends. One file at a time.
void temp_file_keep(const char *name, const char *note);
// Removes the kept file after all, and drops its note.
void temp_file_drop_kept(const char *name);
void remove_temp_files();
FILE *open_input(const char *name, const char *mode);
void close_stream(FILE *stream);
void write_or_die(const char *bytes, std::size_t n, FILE *stream, const char *name);
// A named output file that still holds its old bytes: it is truncated by
// the first write_or_die to it, or by truncate_output at the end of a run.
extern FILE *output_to_truncate;
void truncate_output();
void install_signal_handlers();
// SIGINT, SIGHUP, SIGPIPE and SIGTERM: the signals that end a run cleanly.
void handled_signal_set(sigset_t *set);
void on_fatal_signal(int sig);
