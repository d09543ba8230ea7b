// Temporary files (names, registry, removal), the stream routines and the
// fatal-signal clean-up.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "sort/diag.h"
#include "sort/options.h"
#include "sort/tempfiles.h"

bool stdin_was_read = false;

struct temp_entry {
    char *name;
    temp_entry *next;
};

// Newest first. The signal handler walks this list, so every change is made
// with the handled signals blocked.
static temp_entry *volatile temp_head = nullptr;
static unsigned long long temp_sequence = 0;

static constexpr int HANDLED_SIGNALS[] = {SIGINT, SIGHUP, SIGPIPE, SIGTERM};

void handled_signal_set(sigset_t *set)
{
    sigemptyset(set);
    for (int sig : HANDLED_SIGNALS)
        sigaddset(set, sig);
}

struct signals_blocked {
    sigset_t saved;
    signals_blocked()
    {
        sigset_t set;
        handled_signal_set(&set);
        pthread_sigmask(SIG_BLOCK, &set, &saved);
    }
    ~signals_blocked() { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
    signals_blocked(const signals_blocked &) = delete;
    signals_blocked &operator=(const signals_blocked &) = delete;
};

// A name of the form <dir>/sortPPPPPNNNNN, with the next sequence number.
static char *temp_file_name(const char *dir)
{
    std::size_t dir_len = strlen(dir);
    const char *slash = (dir_len > 0 && dir[dir_len - 1] != '/') ? "/" : "";
    unsigned pid = static_cast<unsigned>(getpid()) & 0xffffu;
    int n = snprintf(nullptr, 0, "%s%ssort%5.5u%5.5llu", dir, slash, pid, temp_sequence);
    auto *name = static_cast<char *>(alloc_or_die(static_cast<std::size_t>(n) + 1));
    snprintf(name, static_cast<std::size_t>(n) + 1, "%s%ssort%5.5u%5.5llu", dir, slash, pid, temp_sequence);
    temp_sequence++;
    return name;
}

// Writes to temporary files go out in large blocks, from buffers of our
// own (so that the worker thread writing a run allocates nothing). At most
// two temporary files are open for writing at once: the runs of the two
// batches being sorted.
static constexpr std::size_t TEMP_WRITE_BUFFER = 1 << 16;
static char temp_write_buffers[2][TEMP_WRITE_BUFFER];
static FILE *temp_buffer_owners[2];

FILE *open_for_writing(const char *name, int flags, mode_t mode)
{
    int fd = open(name, O_WRONLY | flags, mode);
    if (fd < 0)
        fail_with_cleanup(errno, "%s", name);
    FILE *f = fdopen(fd, "w");
    if (!f) {
        int err = errno;
        close(fd);
        fail_with_cleanup(err, "%s", name);
    }
    return f;
}

// Creates a new file in dir under the next free name and registers it. A
// name that is taken belongs to someone else: it is left alone and the next
// one is tried. The file is registered in the same step as it is created
// (signals held off in between), so that only files made here are ever
// removed, and every one of them is. Returns -1 with errno set on failure,
// *name then being the last name tried (to be freed by the caller).
static int create_registered(const char *dir, char **name)
{
    for (int attempt = 0;; attempt++) {
        *name = temp_file_name(dir);
        auto *entry = static_cast<temp_entry *>(alloc_or_die(sizeof(temp_entry)));
        entry->name = *name;
        int fd;
        {
            signals_blocked guard;
            fd = open(*name, O_WRONLY | O_CREAT | O_EXCL | O_TRUNC, 0600);
            if (fd >= 0) {
                entry->next = temp_head;
                temp_head = entry;
                return fd;
            }
        }
        int err = errno;
        free(entry);
        if (err != EEXIST || attempt + 1 == TEMP_NAME_ATTEMPTS) {
            errno = err;
            return -1;
        }
        free(*name);
    }
}

static FILE *temp_stream(int fd, const char *name, bool own_buffer)
{
    FILE *f = fdopen(fd, "w");
    if (!f) {
        int err = errno;
        close(fd);
        fail_with_cleanup(err, "%s", name);
    }
    for (int i = 0; own_buffer && i < 2; i++) {
        if (!temp_buffer_owners[i]) {
            temp_buffer_owners[i] = f;
            setvbuf(f, temp_write_buffers[i], _IOFBF, TEMP_WRITE_BUFFER);
            break;
        }
    }
    return f;
}

FILE *create_temp(const char **name)
{
    char *made;
    int fd = create_registered(temp_dir, &made);
    if (fd < 0)
        fail_with_cleanup(errno, "%s", made);
    *name = made;
    return temp_stream(fd, made, true);
}

FILE *create_temp_for_output(const char **name)
{
    char *made;
    int fd = create_registered(temp_dir, &made);
    if (fd < 0)
        fail_with_cleanup(errno, "%s", made);
    *name = made;
    return temp_stream(fd, made, false);
}

FILE *try_create_temp_in(const char *dir, const char **name)
{
    char *made;
    int fd = create_registered(dir, &made);
    if (fd < 0) {
        free(made);
        return nullptr;
    }
    *name = made;
    return temp_stream(fd, made, false);
}

// A file taken out of the registry to outlive the run, and the message
// that names it, written when a fatal signal ends the run.
static const char *volatile kept_note = nullptr;
static std::size_t kept_note_length = 0;

// Takes the entry of name out of the registry (and removes the file when
// remove is set); the entry, or null when name is not registered. Called
// with the handled signals blocked, as the signal handler walks the list.
static temp_entry *unregister(const char *name, bool remove)
{
    for (temp_entry *volatile *link = &temp_head; *link; link = &(*link)->next) {
        if (strcmp((*link)->name, name) == 0) {
            temp_entry *found = *link;
            if (remove)
                unlink(found->name);
            *link = found->next;
            return found;
        }
    }
    return nullptr;
}

void temp_file_keep(const char *name, const char *note)
{
    temp_entry *found;
    {
        signals_blocked guard;
        kept_note_length = strlen(note);
        kept_note = note;
        found = unregister(name, false);
    }
    if (found)
        free(found);  // the name stays the caller's
}

void temp_file_drop_kept(const char *name)
{
    signals_blocked guard;
    kept_note = nullptr;
    unlink(name);
}

int temp_file_rename(const char *name, const char *to)
{
    temp_entry *found = nullptr;
    int err = 0;
    {
        // The name leaves the registry as the file leaves the name.
        signals_blocked guard;
        if (rename(name, to) != 0) {
            err = errno;
        } else {
            found = unregister(name, false);
        }
    }
    if (found) {
        free(found->name);
        free(found);
    }
    return err;
}

void temp_file_remove(const char *name)
{
    temp_entry *found = nullptr;
    {
        signals_blocked guard;
        found = unregister(name, true);
    }
    if (found) {
        free(found->name);
        free(found);
    }
}

// Async-signal-safe: called from on_fatal_signal as well.
void remove_temp_files()
{
    for (temp_entry *e = temp_head; e; e = e->next)
        unlink(e->name);
}

FILE *open_input(const char *name, const char *mode)
{
    if (strcmp(name, "-") == 0) {
        stdin_was_read = true;
        return stdin;
    }
    FILE *f = fopen(name, mode);
    if (!f)
        fail_with_cleanup(errno, "%s", name);
    return f;
}

void close_stream(FILE *stream)
{
    if (stream == stdin) {
        if (feof(stream))
            clearerr(stream);
    } else if (stream == stdout) {
        if (fflush(stream) != 0)
            fail_with_cleanup(errno, "flushing file");
    } else {
        for (FILE *&owner : temp_buffer_owners)
            if (owner == stream)
                owner = nullptr;
        if (fclose(stream) != 0)
            fail_with_cleanup(errno, "error closing file");
    }
}

FILE *output_to_truncate = nullptr;

void truncate_output()
{
    FILE *out = output_to_truncate;
    if (!out)
        return;
    output_to_truncate = nullptr;
    if (ftruncate(fileno(out), 0) != 0)
        fail_with_cleanup(errno, "%s: write error", output_name);
}

void write_or_die(const char *bytes, std::size_t n, FILE *stream, const char *name)
{
    if (stream == output_to_truncate)
        truncate_output();
    if (fwrite_unlocked(bytes, 1, n, stream) != n)
        fail_with_cleanup(errno, "%s: write error", name);
}

void on_fatal_signal(int sig)
{
    signal(sig, SIG_DFL);
    remove_temp_files();
    if (const char *note = kept_note)
        (void)!write(STDERR_FILENO, note, kept_note_length);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    kill(getpid(), sig);
}

void install_signal_handlers()
{
    for (int sig : HANDLED_SIGNALS) {
        struct sigaction ignore {};
        struct sigaction old {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(sig, &ignore, &old);
        if (old.sa_handler == SIG_IGN)
            continue;
        struct sigaction act {};
        act.sa_handler = on_fatal_signal;
        sigemptyset(&act.sa_mask);
        for (int other : HANDLED_SIGNALS)
            sigaddset(&act.sa_mask, other);
        sigaction(sig, &act, nullptr);
    }
}
