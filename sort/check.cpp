// Check mode: the first line of a file that is out of order.
#include <cassert>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "sort/sort.h"

static bool out_of_order(int r)
{
    return r > 0 || (opt_unique && r >= 0);
}

bool check_file(const char *name)
{
    FILE *in = open_input(name, "r");
    input_buffer buf;
    line_table table;
    buffer_init(&buf, MERGE_BUFFER_SIZE);
    line_table_init(&table, MERGE_TABLE_SIZE, MERGE_LINE_LIMIT);
    // The last line of the previous batch, kept across the refill that would
    // otherwise overwrite it, with a spare byte past its end.
    std::size_t alloc = AVG_LINE_GUESS;
    line_rec prev{};
    prev.text = static_cast<char *>(alloc_or_die(alloc));
    const line_rec *prev_line = &prev;

    int64_t line_number = 1;
    const line_rec *disorder = nullptr;
    int64_t disorder_number = 0;

    if (buffer_fill(&buf, in) != 0) {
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

            const line_rec *last = &lines[table.count - 1];
            std::size_t size = alloc;
            while (size < static_cast<std::size_t>(last->length) + 1)
                size *= 2;
            if (size != alloc) {
                prev.text = static_cast<char *>(realloc_or_die(prev.text, size));
                alloc = size;
            }
            lines_changed();
            memcpy(prev.text, last->text, static_cast<std::size_t>(last->length));
            prev.length = last->length;
            assert(prev_line->length + 1 <= static_cast<std::ptrdiff_t>(alloc));
            prev.key_start = last->key_start ? prev.text + (last->key_start - last->text) : nullptr;
            prev.key_end = last->key_end ? prev.text + (last->key_end - last->text) : nullptr;

            if (buffer_fill(&buf, in) == 0)
                break;
            split_lines(&buf, &table);
            if (out_of_order(line_compare(prev_line, &table.entries[0]))) {
                disorder = &table.entries[0];
                disorder_number = line_number;
                break;
            }
        }
    }

    close_stream(in);
    if (disorder) {
        if (fprintf(stderr, "%s: %s:%" PRId64 ": disorder: ", program_name, name, disorder_number) < 0)
            fail_with_cleanup(errno, "%s: write error", "standard error");
        write_or_die(disorder->text, static_cast<std::size_t>(disorder->length), stderr, "standard error");
    }
    free(prev.text);
    line_table_free(&table);
    buffer_free(&buf);
    return disorder != nullptr;
}
