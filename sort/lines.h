// Buffers, lines and key fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "sort/options.h"
#include "sort/types.h"

inline constexpr std::ptrdiff_t SORT_BUFFER_SIZE = 524289;
inline constexpr std::ptrdiff_t MERGE_BUFFER_SIZE = 16385;
inline constexpr std::ptrdiff_t AVG_LINE_GUESS = 30;
inline constexpr std::ptrdiff_t SORT_LINE_LIMIT = 16384;
inline constexpr std::ptrdiff_t MERGE_LINE_LIMIT = 512;
inline constexpr std::ptrdiff_t SORT_TABLE_SIZE = SORT_BUFFER_SIZE / AVG_LINE_GUESS + 1;
inline constexpr std::ptrdiff_t MERGE_TABLE_SIZE = MERGE_BUFFER_SIZE / AVG_LINE_GUESS + 1;

// Sizes and counts are pointer-wide so that a line of any length, and an
// input of any size, is handled whole.
struct input_buffer {
    char *data;
    std::ptrdiff_t used;
    std::ptrdiff_t capacity;
    std::ptrdiff_t carry;
};

struct line_table {
    line_rec *entries;
    std::ptrdiff_t count;
    std::ptrdiff_t capacity;
    std::ptrdiff_t limit;
};

void buffer_init(input_buffer *buf, std::ptrdiff_t capacity);
void buffer_free(input_buffer *buf);
// Reads on from the partial line carried at the buffer's end up to at
// least one whole line (or the end of the stream, where a last line gets
// its end-of-line byte): the bytes read, 0 at the end. Errors end the run,
// reported under the stream's name.
std::ptrdiff_t buffer_fill(input_buffer *buf, FILE *stream, const char *name);
// The same for a thread that may not end the run: 0, or the error of a
// read, or BUFFER_NO_MEMORY, to be given to buffer_fail by the main thread.
inline constexpr int BUFFER_NO_MEMORY = -1;
int buffer_read(input_buffer *buf, FILE *stream);
[[noreturn]] void buffer_fail(int err, const char *name);
// Moves the partial line at the end of one buffer to the start of another,
// where the next read continues it. False when memory runs out.
bool buffer_take_carry(input_buffer *to, const input_buffer *from);
void line_table_init(line_table *table, std::ptrdiff_t capacity, std::ptrdiff_t limit);
void line_table_free(line_table *table);
void split_lines(input_buffer *buf, line_table *table);
// split_lines in two steps: the lines' bounds (and the buffer's carry),
// then what each line caches of its keys (with later_keys, the bounds of
// the later keys too, as for lines that are sure to be compared on them).
void split_line_bounds(input_buffer *buf, line_table *table);
void cache_line_keys(line_table *table, bool later_keys);
// Whether the first key compares its bytes as they are (no number, month,
// folding or ignored bytes), so that its prefix orders lines.
bool first_key_is_plain();
char *key_field_start(const line_rec *line, const key_spec *key);
char *key_field_end(const line_rec *line, const key_spec *key);
void trim_key_blanks(const char *start, char **end);
// The first byte from p on that is not a blank, or lim.
const char *past_blanks(const char *p, const char *lim);
// Both bounds of a key in a line, the end as key_field_end gives it (or the
// line's end). A key without a start field starts at the line, skipping
// blanks when the key says so: up to the key's end, or up to the line's end
// when skip_to_line_end is set (as for the cached first key).
void key_bounds(const line_rec *line, const key_spec *key, bool skip_to_line_end, char **start, char **end);
// The cached first-key bounds of a line (key_list must not be empty).
void cache_first_key(line_rec *line);
// The bounds of the keys after the first that a line caches (its length
// at most LATER_KEY_MAX_LINE).
void cache_later_keys(const line_rec *line);

// A line copied out of its buffer (with a spare byte past its end and its
// cached key bounds moved along), so that it outlives the buffer's refill.
struct line_copy {
    line_rec line;
    std::size_t alloc;
};
void line_copy_init(line_copy *copy);
void line_copy_set(line_copy *copy, const line_rec *from);
void line_copy_free(line_copy *copy);
