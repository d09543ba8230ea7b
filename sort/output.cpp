// The output: inputs that it may overwrite are kept safe before it is
// opened, and it is finished (flushed, closed, put in place) at the end of a
// run.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sort/diag.h"
#include "sort/options.h"
#include "sort/output.h"
#include "sort/tempfiles.h"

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

// With an output that is also an input, the output is first written whole
// to a file of its own; until then the input stays as it was, and a failure
// or a signal removes that file with the other temporary files. Then:
//  - by rename: the file was made beside the output, with its permission
//    bits and group, and takes its place (the output's inode changes);
//  - by copy: the file was made in the temporary directory, and is copied
//    over the output in place, which keeps the output's inode, owner, group,
//    mode and other links. Taken when the output has other links or another
//    owner, or when nothing can be made beside it (or given its group).
//    Until the output is whole again the copy is kept on disk, whatever
//    ends the run, and named in a line written before the copy begins (and
//    in the message of a failure or a signal).
// Null when no such file is in use.
static const char *output_replacement = nullptr;
static const char *output_target = nullptr;
static bool output_by_copy = false;

// A new file in the output's directory for the output, with the output's
// permission bits and group. A symbolic link is followed, so that the file
// it names is the one replaced. Null when that directory takes no new file
// or the group cannot be given (the file then removed).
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
    struct stat new_st;
    if (fstat(fileno(f), &new_st) != 0 ||
        (new_st.st_gid != out_st.st_gid && fchown(fileno(f), static_cast<uid_t>(-1), out_st.st_gid) != 0)) {
        fclose(f);
        temp_file_remove(name);
        return nullptr;
    }
    if (fchmod(fileno(f), out_st.st_mode & 07777) != 0)
        (void)fchmod(fileno(f), out_st.st_mode & 0777);
    output_replacement = name;
    output_target = target;
    return f;
}

// The output's own file, for a run whose output is also an input.
static FILE *open_output_of_input(const struct stat &out_st)
{
    // The output must be writable as it stands: its replacement takes no
    // more rights than writing to it would.
    int fd = open(output_name, O_WRONLY);
    if (fd < 0)
        fail_with_cleanup(errno, "%s", output_name);
    close(fd);
    if (out_st.st_nlink == 1 && out_st.st_uid == geteuid())
        if (FILE *out = create_replacement(out_st))
            return out;
    const char *name;
    FILE *out = create_temp_for_output(&name);
    output_replacement = name;
    output_by_copy = true;
    return out;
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
            // Nothing is written over any input before the end of the run.
            free(exposed);
            return with_output_buffer(open_output_of_input(out_st));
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
    // so a failure or a signal before that point leaves the file as it was.
    FILE *out = open_for_writing(output_name, O_CREAT, 0666);
    struct stat st;
    if (fstat(fileno(out), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        output_to_truncate = out;
    return with_output_buffer(out);
}

// The message that names the kept copy of the output.
static char *kept_copy_note(const char *copy)
{
#define KEPT_COPY_NOTE "%s: %s: the sorted output is kept in %s\n"
    int n = snprintf(nullptr, 0, KEPT_COPY_NOTE, program_name, output_name, copy);
    char *note = static_cast<char *>(alloc_or_die(static_cast<std::size_t>(n) + 1));
    snprintf(note, static_cast<std::size_t>(n) + 1, KEPT_COPY_NOTE, program_name, output_name, copy);
#undef KEPT_COPY_NOTE
    return note;
}

// Reports a failure of the copy over the output, and ends the run with the
// copy kept.
[[noreturn]] static void copy_failed(int err, const char *note)
{
    report_error(0, err, "%s: write error", output_name);
    fputs(note, stderr);
    fflush(stderr);
    exit_with_cleanup(SORT_FAILURE);
}

static bool write_all(int fd, const char *p, std::size_t n)
{
    while (n > 0) {
        ssize_t done = write(fd, p, n);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

// Copies the complete output over the output file in place. The copy is
// kept (not removed by a failure or a signal, and named in the message)
// until the output file holds all of it.
static void copy_over_output(const char *copy)
{
    char *note = kept_copy_note(copy);
    temp_file_keep(copy, note);
    // Named before the output file's first byte changes: an end that
    // nothing can catch (SIGKILL, a crash of the machine) leaves the file
    // partly written, and only this line says where the whole output is.
    report_error(0, 0, "%s: copying the sorted output in place from %s, which is kept until %s is whole", output_name,
                 copy, output_name);
    int in = open(copy, O_RDONLY);
    if (in < 0)
        copy_failed(errno, note);
    int out = open(output_name, O_WRONLY);
    if (out < 0)
        copy_failed(errno, note);
    static char chunk[1 << 16];
    off_t total = 0;
    for (;;) {
        ssize_t got = read(in, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            copy_failed(errno, note);
        }
        if (got == 0)
            break;
        if (!write_all(out, chunk, static_cast<std::size_t>(got)))
            copy_failed(errno, note);
        total += got;
    }
    if (ftruncate(out, total) != 0 || fsync(out) != 0 || close(out) != 0)
        copy_failed(errno, note);
    close(in);
    temp_file_drop_kept(copy);
    free(note);
}

void finish_run(FILE *out)
{
    if (output_replacement) {
        // The output is complete in its own file before it takes the
        // output's place; until then, removing the temporary files leaves
        // the output as it was.
        if (fclose(out) != 0)
            fail_with_cleanup(errno, "%s: write error", output_name);
        if (output_by_copy)
            copy_over_output(output_replacement);
        else if (int err = temp_file_rename(output_replacement, output_target))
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
