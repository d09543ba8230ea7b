// Input buffers, their split into lines, and the key fields of a line.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sort/sort.h"

void buffer_init(input_buffer *buf, std::ptrdiff_t capacity)
{
    buf->data = static_cast<char *>(alloc_or_die(static_cast<std::size_t>(capacity)));
    buf->capacity = capacity;
    buf->used = 0;
    buf->carry = 0;
}

void buffer_free(input_buffer *buf)
{
    free(buf->data);
    buf->data = nullptr;
    buf->capacity = buf->used = buf->carry = 0;
}

// The data part (capacity - 1 bytes) stays a power of two.
static void buffer_grow(input_buffer *buf)
{
    if (buf->capacity > PTRDIFF_MAX / 2)
        out_of_memory();
    buf->capacity = 2 * buf->capacity - 1;
    buf->data = static_cast<char *>(realloc_or_die(buf->data, static_cast<std::size_t>(buf->capacity)));
}

std::ptrdiff_t buffer_fill(input_buffer *buf, FILE *stream)
{
    if (buf->carry)
        memmove(buf->data, buf->data + buf->used - buf->carry, static_cast<std::size_t>(buf->carry));
    buf->used = buf->carry;
    buf->carry = 0;
    // Bytes before `scanned` are known to hold no end-of-line byte, so each
    // byte is searched once however many reads a long line takes.
    std::ptrdiff_t scanned = 0;
    const char eol = static_cast<char>(end_of_line_byte);
    while (!feof(stream)) {
        if (buf->used > 0) {
            if (memchr(buf->data + scanned, eol, static_cast<std::size_t>(buf->used - scanned)))
                break;
            scanned = buf->used;
        }
        if (buf->used == buf->capacity - 1)
            buffer_grow(buf);
        std::size_t want = static_cast<std::size_t>(buf->capacity - buf->used - 1);
        std::size_t got = fread_unlocked(buf->data + buf->used, 1, want, stream);
        if (ferror(stream))
            fail_with_cleanup(errno, "read error");
        buf->used += static_cast<std::ptrdiff_t>(got);
    }
    if (feof(stream) && buf->used > 0 && buf->data[buf->used - 1] != eol) {
        if (buf->used == buf->capacity - 1)
            buffer_grow(buf);
        buf->data[buf->used++] = eol;
    }
    return buf->used;
}

void line_table_init(line_table *table, std::ptrdiff_t capacity, std::ptrdiff_t limit)
{
    table->entries = static_cast<line_rec *>(alloc_or_die(sizeof(line_rec) * static_cast<std::size_t>(capacity)));
    table->capacity = capacity;
    table->limit = limit;
    table->count = 0;
}

void line_table_free(line_table *table)
{
    free(table->entries);
    table->entries = nullptr;
    table->capacity = table->count = 0;
}

static inline const char *skip_blanks(const char *p, const char *lim)
{
    while (p < lim && blank_chars[static_cast<uint8_t>(*p)])
        p++;
    return p;
}

static inline const char *skip_nonblanks(const char *p, const char *lim)
{
    while (p < lim && !blank_chars[static_cast<uint8_t>(*p)])
        p++;
    return p;
}

static inline const char *to_separator(const char *p, const char *lim)
{
    const void *q = memchr(p, field_separator, static_cast<std::size_t>(lim - p));
    return q ? static_cast<const char *>(q) : lim;
}

char *key_field_start(const line_rec *line, const key_spec *key)
{
    const char *p = line->text;
    const char *lim = line->text + line->length;
    if (field_separator) {
        for (int32_t n = key->start_field; n > 0 && p < lim; n--) {
            p = to_separator(p, lim);
            if (p < lim)
                p++;
        }
    } else {
        for (int32_t n = key->start_field; n > 0 && p < lim; n--)
            p = skip_nonblanks(skip_blanks(p, lim), lim);
    }
    if (key->start_skip_blanks)
        p = skip_blanks(p, lim);
    p = key->start_char > lim - p ? lim : p + key->start_char;
    return const_cast<char *>(p);
}

char *key_field_end(const line_rec *line, const key_spec *key)
{
    const char *p = line->text;
    const char *lim = line->text + line->length;
    int32_t n = key->end_field;
    if (field_separator) {
        while (p < lim && n > 0) {
            n--;
            p = to_separator(p, lim);
            if (p < lim && (n > 0 || key->end_char > 0))
                p++;
        }
    } else {
        for (; n > 0 && p < lim; n--)
            p = skip_nonblanks(skip_blanks(p, lim), lim);
    }
    if (key->start_skip_blanks)
        p = skip_blanks(p, lim);
    p = key->end_char > lim - p ? lim : p + key->end_char;
    return const_cast<char *>(p);
}

void trim_key_blanks(const char *start, char **end)
{
    while (*end > start && blank_chars[static_cast<uint8_t>((*end)[-1])])
        --*end;
}

void cache_first_key(line_rec *line)
{
    const key_spec *key = key_list;
    char *lim = line->text + line->length;
    line->key_end = key->end_field >= 0 ? key_field_end(line, key) : lim;
    if (key->start_field >= 0) {
        line->key_start = key_field_start(line, key);
    } else {
        char *p = line->text;
        // The end-of-line byte is never a blank, so this stops inside the line.
        if (key->start_skip_blanks)
            p = const_cast<char *>(skip_blanks(p, lim));
        line->key_start = p;
    }
    if (key->end_skip_blanks)
        trim_key_blanks(line->key_start, &line->key_end);
}

void split_lines(input_buffer *buf, line_table *table)
{
    table->count = 0;
    char *p = buf->data;
    char *lim = buf->data + buf->used;
    const bool keyed = key_list != nullptr;
    while (p < lim) {
        char *eol = static_cast<char *>(memchr(p, end_of_line_byte, static_cast<std::size_t>(lim - p)));
        if (!eol || table->count >= table->limit)
            break;
        if (table->count == table->capacity) {
            table->capacity *= 2;
            table->entries = static_cast<line_rec *>(
                realloc_or_die(table->entries, sizeof(line_rec) * static_cast<std::size_t>(table->capacity)));
        }
        line_rec *line = &table->entries[table->count];
        line->text = p;
        line->length = eol + 1 - p;
        if (keyed) {
            cache_first_key(line);
        } else {
            line->key_start = line->key_end = nullptr;
        }
        table->count++;
        p = eol + 1;
    }
    buf->carry = lim - p;
}
