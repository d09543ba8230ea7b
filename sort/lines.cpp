// Input buffers, their split into lines, and the key fields of a line.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sort/chars.h"
#include "sort/diag.h"
#include "sort/lines.h"
#include "sort/options.h"
#include "sort/types.h"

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

// The data part (capacity - 1 bytes) stays a power of two. False when
// memory runs out (the buffer is then as it was).
static bool buffer_grow(input_buffer *buf)
{
    if (buf->capacity > PTRDIFF_MAX / 2)
        return false;
    std::ptrdiff_t capacity = 2 * buf->capacity - 1;
    char *data = static_cast<char *>(realloc(buf->data, static_cast<std::size_t>(capacity)));
    if (!data)
        return false;
    buf->data = data;
    buf->capacity = capacity;
    return true;
}

int buffer_read(input_buffer *buf, FILE *stream)
{
    lines_changed();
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
        if (buf->used == buf->capacity - 1 && !buffer_grow(buf))
            return BUFFER_NO_MEMORY;
        std::size_t want = static_cast<std::size_t>(buf->capacity - buf->used - 1);
        std::size_t got = fread_unlocked(buf->data + buf->used, 1, want, stream);
        if (ferror(stream))
            return errno ? errno : EIO;
        buf->used += static_cast<std::ptrdiff_t>(got);
    }
    if (feof(stream) && buf->used > 0 && buf->data[buf->used - 1] != eol) {
        if (buf->used == buf->capacity - 1 && !buffer_grow(buf))
            return BUFFER_NO_MEMORY;
        buf->data[buf->used++] = eol;
    }
    return 0;
}

void buffer_fail(int err, const char *name)
{
    if (err == BUFFER_NO_MEMORY)
        out_of_memory();
    fail_with_cleanup(err, "%s: read error", name);
}

std::ptrdiff_t buffer_fill(input_buffer *buf, FILE *stream, const char *name)
{
    if (int err = buffer_read(buf, stream))
        buffer_fail(err, name);
    return buf->used;
}

bool buffer_take_carry(input_buffer *to, const input_buffer *from)
{
    while (to->capacity <= from->carry)
        if (!buffer_grow(to))
            return false;
    memcpy(to->data, from->data + from->used - from->carry, static_cast<std::size_t>(from->carry));
    to->used = to->carry = from->carry;
    return true;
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

// Field walking is the inner loop of keyed comparison, so blanks are found
// eight bytes at a time: a word's bytes are tested against space and tab
// with exact per-byte zero masks (0x80 in each matching byte).
static inline uint64_t zero_bytes(uint64_t v)
{
    constexpr uint64_t low7 = 0x7f7f7f7f7f7f7f7fULL;
    return ~(((v & low7) + low7) | v | low7);
}

static inline uint64_t blank_bytes(uint64_t w)
{
    return zero_bytes(w ^ 0x2020202020202020ULL) | zero_bytes(w ^ 0x0909090909090909ULL);
}

static inline uint64_t load_word(const char *p)
{
    uint64_t w;
    memcpy(&w, p, sizeof w);
    return w;
}

static inline const char *first_marked(const char *p, uint64_t mask)
{
    // Bytes are loaded little-endian first on the machines this targets;
    // elsewhere the byte loop below does all the work.
    return p + (__builtin_ctzll(mask) >> 3);
}

#if defined(__SSE2__)
// A mark for each of 16 bytes at p that is a blank.
static inline unsigned blank_marks16(const char *p)
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i blanks = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
    return static_cast<unsigned>(_mm_movemask_epi8(blanks));
}
#endif

static inline const char *skip_blanks(const char *p, const char *lim)
{
#if defined(__SSE2__)
    while (lim - p >= 16) {
        unsigned other = ~blank_marks16(p) & 0xffffu;
        if (other)
            return p + __builtin_ctz(other);
        p += 16;
    }
#endif
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        while (lim - p >= 8) {
            uint64_t other = ~blank_bytes(load_word(p)) & 0x8080808080808080ULL;
            if (other)
                return first_marked(p, other);
            p += 8;
        }
    }
    while (p < lim && blank_chars[static_cast<uint8_t>(*p)])
        p++;
    return p;
}

const char *past_blanks(const char *p, const char *lim) { return skip_blanks(p, lim); }

static inline const char *skip_nonblanks(const char *p, const char *lim)
{
#if defined(__SSE2__)
    while (lim - p >= 16) {
        unsigned blanks = blank_marks16(p);
        if (blanks)
            return p + __builtin_ctz(blanks);
        p += 16;
    }
#endif
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        while (lim - p >= 8) {
            uint64_t blanks = blank_bytes(load_word(p));
            if (blanks)
                return first_marked(p, blanks);
            p += 8;
        }
    }
    while (p < lim && !blank_chars[static_cast<uint8_t>(*p)])
        p++;
    return p;
}

static inline const char *to_separator(const char *p, const char *lim)
{
    const void *q = memchr(p, field_separator, static_cast<std::size_t>(lim - p));
    return q ? static_cast<const char *>(q) : lim;
}

// Walks over n fields from p. With a separator, the separator after the
// last field walked is stepped over only when step_last is set.
static const char *walk_fields(const char *p, const char *lim, int32_t n, bool step_last)
{
    if (field_separator) {
        while (p < lim && n > 0) {
            n--;
            p = to_separator(p, lim);
            if (p < lim && (n > 0 || step_last))
                p++;
        }
    } else {
        for (; n > 0 && p < lim; n--)
            p = skip_nonblanks(skip_blanks(p, lim), lim);
    }
    return p;
}

// The position `offset` bytes after p (blanks skipped first when the key's
// start has b), held at lim.
static char *offset_in_line(const char *p, const char *lim, const key_spec *key, int32_t offset)
{
    if (key->start_skip_blanks)
        p = skip_blanks(p, lim);
    p = offset > lim - p ? lim : p + offset;
    return const_cast<char *>(p);
}

char *key_field_start(const line_rec *line, const key_spec *key)
{
    const char *lim = line->text + line->length;
    const char *p = walk_fields(line->text, lim, key->start_field, true);
    return offset_in_line(p, lim, key, key->start_char);
}

char *key_field_end(const line_rec *line, const key_spec *key)
{
    const char *lim = line->text + line->length;
    const char *p = walk_fields(line->text, lim, key->end_field, key->end_char > 0);
    return offset_in_line(p, lim, key, key->end_char);
}

// The ends of a line's first fields, found once for all the keys that look
// at them: known[n] is where walking n fields from the line's start stops
// (before the separator that follows the last one).
struct field_walker {
    static constexpr int32_t KNOWN = 16;
    const char *lim;
    const char *known[KNOWN];
    int32_t count = 1;

    explicit field_walker(const line_rec *line) : lim(line->text + line->length) { known[0] = line->text; }

    const char *walk(int32_t n, bool step_last)
    {
        int32_t k = (n < count ? n : count - 1);
        const char *p = known[k];
        while (k < n && p < lim) {
            // Past the separator that ends field k.
            if (field_separator && k > 0)
                p++;
            p = walk_fields(p, lim, 1, false);
            k++;
            if (k == count && count < KNOWN)
                known[count++] = p;
        }
        if (field_separator && n > 0 && step_last && p < lim)
            p++;
        return p;
    }

    // With blanks between fields, the ends of the first `want` fields are
    // found sixteen bytes at a time: a field ends at a blank that follows a
    // byte that is not one. walk goes on from the last end found.
    void find_ends(int32_t want)
    {
#if defined(__SSE2__)
        if (field_separator || count > 1)
            return;
        want = want < KNOWN - 1 ? want : KNOWN - 1;
        const char *p = known[0];
        unsigned after_nonblank = 0;  // the last byte before p was not a blank
        while (count <= want && lim - p >= 16) {
            unsigned blanks = blank_marks16(p);
            unsigned ends = blanks & (((~blanks & 0x7fffu) << 1) | after_nonblank);
            after_nonblank = (~blanks >> 15) & 1u;
            for (; ends && count <= want; ends &= ends - 1)
                known[count++] = p + __builtin_ctz(ends);
            p += 16;
        }
#else
        (void)want;
#endif
    }
};

static void key_bounds_by(field_walker *fields, const line_rec *line, const key_spec *key, bool skip_to_line_end,
                          char **start, char **end)
{
    const char *lim = line->text + line->length;
    *end = key->end_field >= 0
               ? offset_in_line(fields->walk(key->end_field, key->end_char > 0), lim, key, key->end_char)
               : const_cast<char *>(lim);
    if (key->start_field >= 0) {
        *start = offset_in_line(fields->walk(key->start_field, true), lim, key, key->start_char);
    } else {
        const char *p = line->text;
        if (key->start_skip_blanks)
            p = skip_blanks(p, skip_to_line_end ? lim : *end);
        *start = const_cast<char *>(p);
    }
}

void key_bounds(const line_rec *line, const key_spec *key, bool skip_to_line_end, char **start, char **end)
{
    field_walker fields(line);
    key_bounds_by(&fields, line, key, skip_to_line_end, start, end);
}

void trim_key_blanks(const char *start, char **end)
{
    while (*end > start && blank_chars[static_cast<uint8_t>((*end)[-1])])
        --*end;
}

static void first_key_by(field_walker *fields, line_rec *line)
{
    // The end-of-line byte is never a blank, so a start that skips blanks
    // stops inside the line even when not held at the key's end.
    key_bounds_by(fields, line, key_list, true, &line->key_start, &line->key_end);
    if (key_list->end_skip_blanks)
        trim_key_blanks(line->key_start, &line->key_end);
}

static void later_keys_by(field_walker *fields, const line_rec *line)
{
    const key_spec *key = key_list->next;
    for (auto &bounds : line->later_keys) {
        if (!key)
            break;
        char *start, *end;
        key_bounds_by(fields, line, key, false, &start, &end);
        bounds[0] = static_cast<uint16_t>(start - line->text + 1);
        bounds[1] = static_cast<uint16_t>(end - line->text + 1);
        key = key->next;
    }
}

void cache_first_key(line_rec *line)
{
    field_walker fields(line);
    first_key_by(&fields, line);
}

void cache_later_keys(const line_rec *line)
{
    field_walker fields(line);
    later_keys_by(&fields, line);
}

void line_copy_init(line_copy *copy)
{
    copy->alloc = AVG_LINE_GUESS;
    copy->line = line_rec{static_cast<char *>(alloc_or_die(copy->alloc)), 0, nullptr, nullptr, 0};
}

void line_copy_set(line_copy *copy, const line_rec *from)
{
    lines_changed();
    std::size_t need = static_cast<std::size_t>(from->length) + 1;
    std::size_t size = copy->alloc;
    while (size < need)
        size *= 2;
    if (size != copy->alloc) {
        copy->line.text = static_cast<char *>(realloc_or_die(copy->line.text, size));
        copy->alloc = size;
    }
    line_rec &to = copy->line;
    memcpy(to.text, from->text, static_cast<std::size_t>(from->length));
    to.length = from->length;
    to.key_start = from->key_start ? to.text + (from->key_start - from->text) : nullptr;
    to.key_end = from->key_end ? to.text + (from->key_end - from->text) : nullptr;
    to.prefix = from->prefix;
    memcpy(to.later_keys, from->later_keys, sizeof to.later_keys);
}

void line_copy_free(line_copy *copy)
{
    free(copy->line.text);
    copy->line.text = nullptr;
    copy->alloc = 0;
}

void split_line_bounds(input_buffer *buf, line_table *table)
{
    table->count = 0;
    char *p = buf->data;
    char *lim = buf->data + buf->used;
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
        table->count++;
        p = eol + 1;
    }
    buf->carry = lim - p;
}

bool first_key_is_plain()
{
    const key_spec *k = key_list;
    return k && !k->numeric && !k->general_numeric && !k->month && !k->ignore_table && !k->fold_table;
}

void cache_line_keys(line_table *table, bool later_keys)
{
    const bool keyed = key_list != nullptr;
    const bool key_prefix = first_key_is_plain();
    later_keys = later_keys && keyed && key_list->next;
    // The fields that the cached keys look at.
    int32_t fields_wanted = 0;
    int cached = later_keys ? 1 + LATER_KEYS_CACHED : 1;
    for (const key_spec *key = key_list; key && cached > 0; key = key->next, cached--) {
        fields_wanted = key->start_field > fields_wanted ? key->start_field : fields_wanted;
        fields_wanted = key->end_field > fields_wanted ? key->end_field : fields_wanted;
    }
    line_rec *const end = table->entries + table->count;
    for (line_rec *line = table->entries; line < end; line++) {
        memset(line->later_keys, 0, sizeof line->later_keys);
        if (keyed) {
            // One walk over the fields for all the keys.
            field_walker fields(line);
            fields.find_ends(fields_wanted);
            first_key_by(&fields, line);
            line->prefix = key_prefix ? order_prefix(line->key_start, line->key_end - line->key_start) : 0;
            if (later_keys && line->length <= LATER_KEY_MAX_LINE)
                later_keys_by(&fields, line);
        } else {
            line->key_start = line->key_end = nullptr;
            line->prefix = order_prefix(line->text, line->length);
        }
    }
}

void split_lines(input_buffer *buf, line_table *table)
{
    split_line_bounds(buf, table);
    cache_line_keys(table, false);
}
