// Check mode: the first line of a file that is out of order.
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "sort/check.h"
#include "sort/compare.h"
#include "sort/diag.h"
#include "sort/lines.h"
#include "sort/options.h"
#include "sort/tempfiles.h"

// Without -u, only a line that sorts after its successor is out of order (r > 0). With -u, an
// equal pair (r == 0) is out of order too, since the lines must rise strictly.
static bool out_of_order(int r) { return r > 0 || (opt_unique && r >= 0); }

bool check_file(const char *name)
{
    FILE *in = open_input(name, "r");
    input_buffer buf;
    line_table table;
    buffer_init(&buf, MERGE_BUFFER_SIZE);
    line_table_init(&table, MERGE_TABLE_SIZE, MERGE_LINE_LIMIT);
    // The last line of the previous batch, kept across the refill that would
    // otherwise overwrite it.
    line_copy prev;
    line_copy_init(&prev);

    // The 1-based number of the current batch's first line.
    int64_t line_number = 1;
    const line_rec *disorder = nullptr;
    int64_t disorder_number = 0;

    if (buffer_fill(&buf, in, name) != 0) {
        split_lines(&buf, &table);
        for (;;) {
            const line_rec *lines = table.entries;
            for (std::ptrdiff_t i = 0; i + 1 < table.count; i++) {
                if (out_of_order(line_compare(&lines[i], &lines[i + 1]))) {
                    disorder = &lines[i + 1];
                    disorder_number = line_number + i + 1;
                    break;
                }
            }
            if (disorder)
                break;
            line_number += table.count;

            // The refill reuses the buffer, so the batch's last line is copied first, to be
            // compared with the next batch's first line.
            line_copy_set(&prev, &lines[table.count - 1]);
            if (buffer_fill(&buf, in, name) == 0)
                break;
            split_lines(&buf, &table);
            if (out_of_order(line_compare(&prev.line, &table.entries[0]))) {
                disorder = &table.entries[0];
                // line_number has already moved past the previous batch, so here it is the number
                // of the new batch's first line.
                disorder_number = line_number;
                break;
            }
        }
    }

    close_stream(in);
    if (disorder) {
        // The message is "program: file:N: disorder: " followed by the line's bytes as stored.
        if (fprintf(stderr, "%s: %s:%" PRId64 ": disorder: ", program_name, name, disorder_number) < 0)
            fail_with_cleanup(errno, "%s: write error", "standard error");
        write_or_die(disorder->text, static_cast<std::size_t>(disorder->length), stderr, "standard error");
    }
    line_copy_free(&prev);
    line_table_free(&table);
    buffer_free(&buf);
    // True when a line out of order was found and reported.
    return disorder != nullptr;
}
