// Sorting in batches, runs in temporary files, the merge of up to
// MERGE_FAN_IN streams, and the output with its protection of inputs.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sort/sort.h"

struct whole_line_cmp {
    int operator()(const line_rec *a, const line_rec *b) const { return compare_whole_lines(a, b); }
};
struct keyed_cmp {
    int operator()(const line_rec *a, const line_rec *b) const { return line_compare(a, b); }
};

// Top-down stable merge sort: on equal lines the first half's entry goes
// first, and what is left of the second half is already in place.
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
    line_rec *lo = lines;
    line_rec *hi = lines + nlo;
    if (nlo > 1)
        merge_sort(lo, nlo, scratch, cmp);
    if (nhi > 1)
        merge_sort(hi, nhi, scratch, cmp);
    line_rec *t = scratch;
    while (nlo > 0 && nhi > 0) {
        if (cmp(lo, hi) <= 0) {
            *t++ = *lo++;
            nlo--;
        } else {
            *t++ = *hi++;
            nhi--;
        }
    }
    while (nlo > 0) {
        *t++ = *lo++;
        nlo--;
    }
    memcpy(lines, scratch, sizeof(line_rec) * static_cast<std::size_t>(t - scratch));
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

void sort_files(const char **names, int n, FILE *out, const char *out_name)
{
    input_buffer buf;
    line_table table;
    buffer_init(&buf, SORT_BUFFER_SIZE);
    line_table_init(&table, SORT_TABLE_SIZE, SORT_LINE_LIMIT);
    std::ptrdiff_t scratch_size = table.capacity;
    auto *scratch = static_cast<line_rec *>(alloc_or_die(sizeof(line_rec) * static_cast<std::size_t>(scratch_size)));
    int runs = 0;

    for (int i = 0; i < n; i++) {
        FILE *in = open_input(names[i], "r");
        while (buffer_fill(&buf, in) != 0) {
            split_lines(&buf, &table);
            while (scratch_size < table.count) {
                scratch_size *= 2;
                scratch = static_cast<line_rec *>(
                    realloc_or_die(scratch, sizeof(line_rec) * static_cast<std::size_t>(scratch_size)));
            }
            sort_line_array(table.entries, table.count, scratch);

            FILE *dest = out;
            const char *dest_name = out_name;
            if (!(feof(in) && i == n - 1 && runs == 0 && buf.carry == 0)) {
                runs++;
                dest = create_temp(&dest_name);
            }
            const line_rec *lines = table.entries;
            for (std::ptrdiff_t k = 0; k < table.count; k++) {
                if (opt_unique && k > 0 && line_compare(&lines[k], &lines[k - 1]) == 0)
                    continue;
                write_or_die(lines[k].text, static_cast<std::size_t>(lines[k].length), dest, dest_name);
            }
            if (dest != out)
                close_stream(dest);
        }
        close_stream(in);
    }
    free(scratch);
    line_table_free(&table);
    buffer_free(&buf);

    if (runs > 0) {
        // The newest `runs` registry entries are the runs, newest first.
        auto *run_names = static_cast<const char **>(alloc_or_die(sizeof(char *) * static_cast<std::size_t>(runs)));
        for (int k = 0; k < runs; k++)
            run_names[k] = temp_file_nth(runs - 1 - k);
        merge_files(run_names, runs, out, out_name);
        free(run_names);
    }
}

// Opens names[0..n) and merges them into a new temporary file, whose name
// is returned; the inputs, if temporary, are removed.
static const char *merge_into_temp(const char **names, int n)
{
    FILE *streams[MERGE_FAN_IN];
    for (int j = 0; j < n; j++)
        streams[j] = open_input(names[j], "r");
    const char *temp;
    FILE *tf = create_temp(&temp);
    merge_streams(streams, n, tf, temp);
    close_stream(tf);
    for (int j = 0; j < n; j++)
        temp_file_remove(names[j]);
    return temp;
}

void merge_files(const char **names, int n, FILE *out, const char *out_name)
{
    while (n > MERGE_FAN_IN) {
        int t = 0;
        for (int g = 0; g < n; g += MERGE_FAN_IN) {
            int m = n - g < MERGE_FAN_IN ? n - g : MERGE_FAN_IN;
            // The group's names are consumed before slot t is overwritten.
            names[t++] = merge_into_temp(names + g, m);
        }
        n = t;
    }
    FILE *streams[MERGE_FAN_IN];
    for (int j = 0; j < n; j++)
        streams[j] = open_input(names[j], "r");
    merge_streams(streams, n, out, out_name);
    for (int j = 0; j < n; j++)
        temp_file_remove(names[j]);
}

struct merge_input {
    FILE *stream;
    input_buffer buf;
    line_table table;
    std::ptrdiff_t cur;
};

template <typename Cmp>
static void merge_streams_by(FILE **streams, int n, FILE *out, const char *out_name, Cmp cmp, bool bisect)
{
    merge_input in[MERGE_FAN_IN];
    for (int i = 0; i < n; i++)
        in[i].stream = streams[i];

    // With -u, the last line kept.
    line_copy saved;
    line_copy_init(&saved);
    bool have_saved = false;

    for (int i = 0; i < n; i++) {
        buffer_init(&in[i].buf, MERGE_BUFFER_SIZE);
        while (i < n && buffer_fill(&in[i].buf, in[i].stream) == 0) {
            close_stream(in[i].stream);
            n--;
            for (int j = i; j < n; j++)
                in[j].stream = in[j + 1].stream;
        }
        if (i == n) {
            buffer_free(&in[i].buf);
            break;
        }
        line_table_init(&in[i].table, MERGE_TABLE_SIZE, MERGE_LINE_LIMIT);
        split_lines(&in[i].buf, &in[i].table);
        in[i].cur = 0;
    }

    auto current = [&in](int k) { return &in[k].table.entries[in[k].cur]; };

    int ord[MERGE_FAN_IN];
    for (int i = 0; i < n; i++)
        ord[i] = i;
    for (int i = 1; i < n;) {
        if (cmp(current(ord[i - 1]), current(ord[i])) > 0) {
            int t = ord[i - 1];
            ord[i - 1] = ord[i];
            ord[i] = t;
            i = 1;
        } else {
            i++;
        }
    }

    while (n > 0) {
        int top = ord[0];
        const line_rec *line = current(top);
        if (!opt_unique) {
            write_or_die(line->text, static_cast<std::size_t>(line->length), out, out_name);
        } else if (!have_saved) {
            line_copy_set(&saved, line);
            have_saved = true;
        } else if (cmp(&saved.line, line) != 0) {
            write_or_die(saved.line.text, static_cast<std::size_t>(saved.line.length), out, out_name);
            line_copy_set(&saved, line);
        }

        merge_input *src = &in[top];
        if (++src->cur == src->table.count) {
            if (buffer_fill(&src->buf, src->stream) != 0) {
                split_lines(&src->buf, &src->table);
                src->cur = 0;
            } else {
                for (int i = 0; i < n; i++)
                    if (ord[i] > top)
                        ord[i]--;
                n--;
                close_stream(src->stream);
                buffer_free(&src->buf);
                line_table_free(&src->table);
                for (int j = top; j < n; j++)
                    in[j] = in[j + 1];
                for (int i = 0; i < n; i++)
                    ord[i] = ord[i + 1];
                continue;
            }
        }

        // Reinsert the input before the first one whose line sorts after
        // its new line (ties by input number). ord[1..n) is in that order, so
        // when the order is a total one the first such entry is found by
        // bisection; otherwise only the scan from the front defines it.
        const line_rec *next = current(top);
        auto goes_before = [&](int i) {
            int c = cmp(next, current(ord[i]));
            return c < 0 || (c == 0 && top < ord[i]);
        };
        int pos = 1;
        if (bisect) {
            int hi = n;
            while (pos < hi) {
                int mid = (pos + hi) / 2;
                if (goes_before(mid))
                    hi = mid;
                else
                    pos = mid + 1;
            }
        } else {
            while (pos < n && !goes_before(pos))
                pos++;
        }
        for (int i = 1; i < pos; i++)
            ord[i - 1] = ord[i];
        ord[pos - 1] = top;
    }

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
