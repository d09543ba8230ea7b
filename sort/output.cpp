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
