// The order of lines: byte tables, the four key methods and the whole-line
// fallback.
#include <cstdlib>
#include <cstring>

#include "sort/chars.h"
#include "sort/compare.h"
#include "sort/diag.h"
#include "sort/lines.h"
#include "sort/number.h"
#include "sort/options.h"
#include "sort/types.h"

struct month_entry {
    const char *name;
    int number;
};

// Sorted by name: month_number bisects it.
static constexpr std::array<month_entry, 12> month_table{{
    {"APR", 4},
    {"AUG", 8},
    {"DEC", 12},
    {"FEB", 2},
    {"JAN", 1},
    {"JUL", 7},
    {"JUN", 6},
    {"MAR", 3},
    {"MAY", 5},
    {"NOV", 11},
    {"OCT", 10},
    {"SEP", 9},
}};

template <typename T>
static inline int sign_of(T v)
{
    return (v > 0) - (v < 0);
}

int compare_numbers(const char *a_text, const char *a_end, const char *b_text, const char *b_end)
{
    // Numbers in a column padded with blanks are common: the blanks are
    // passed over many at a time.
    return number_compare(a_text < a_end ? past_blanks(a_text, a_end) : a_text, a_end,
                          b_text < b_end ? past_blanks(b_text, b_end) : b_text, b_end);
}

// strtod needs a NUL after the key; the key is copied rather than
// terminated in place, so comparison never writes into a line. Copies of
// long keys go to a buffer that only ever grows.
struct key_copy {
    char small[128];
    char *big = nullptr;
    std::size_t big_size = 0;
    ~key_copy() { free(big); }
};

static const char *terminated(key_copy *copy, const char *p, const char *end)
{
    std::size_t n = end > p ? static_cast<std::size_t>(end - p) : 0;
    char *dst = copy->small;
    if (n >= sizeof copy->small) {
        if (n + 1 > copy->big_size) {
            copy->big_size = n + 1;
            copy->big = static_cast<char *>(realloc_or_die(copy->big, copy->big_size));
        }
        dst = copy->big;
    }
    if (n)
        memcpy(dst, p, n);
    dst[n] = '\0';
    return dst;
}

// One pair per thread: both threads of a sort compare lines.
static thread_local key_copy general_a, general_b;

int compare_general_numbers(const char *a_text, const char *a_end, const char *b_text, const char *b_end)
{
    const char *sa = terminated(&general_a, a_text, a_end);
    const char *sb = terminated(&general_b, b_text, b_end);
    char *ea;
    char *eb;
    double x = strtod(sa, &ea);
    double y = strtod(sb, &eb);
    if (ea == sa)
        return eb == sb ? 0 : -1;
    if (eb == sb)
        return 1;
    if (x < y)
        return -1;
    if (x > y)
        return 1;
    if (x == y)
        return 0;
    bool x_nan = x != x, y_nan = y != y;
    if (x_nan && !y_nan)
        return -1;
    if (y_nan && !x_nan)
        return 1;
    uint64_t bx, by;
    memcpy(&bx, &x, sizeof bx);
    memcpy(&by, &y, sizeof by);
    for (int i = 0; i < 8; i++) {
        unsigned ux = (bx >> (8 * i)) & 0xff, uy = (by >> (8 * i)) & 0xff;
        if (ux != uy)
            return ux < uy ? -1 : 1;
    }
    return 0;
}

int month_number(const char *start, std::ptrdiff_t length)
{
    const char *p = start;
    const char *end = start + (length > 0 ? length : 0);
    while (p < end && blank_chars[static_cast<uint8_t>(*p)])
        p++;
    if (p == end)
        return 0;
    while (end > p && blank_chars[static_cast<uint8_t>(end[-1])])
        end--;
    if (end - p < 3)
        return 0;
    char name[3];
    for (int i = 0; i < 3; i++)
        name[i] = static_cast<char>(upper_fold[static_cast<uint8_t>(p[i])]);
    std::size_t lo = 0, hi = month_table.size();
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        int c = memcmp(name, month_table[mid].name, 3);
        if (c == 0)
            return month_table[mid].number;
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return 0;
}

// Text comparison with bytes to ignore; the scans run to the untrimmed ends.
static int compare_ignoring(const char *pa, const char *ea, const char *pb, const char *eb, const uint8_t *ignore,
                            const uint8_t *fold, bool *lengths_matter)
{
    auto X = [fold](const char *p) -> int {
        uint8_t c = static_cast<uint8_t>(*p);
        return fold ? fold[c] : c;
    };
    auto I = [ignore](const char *p) -> bool { return ignore[static_cast<uint8_t>(*p)]; };
    int result = 0;
    *lengths_matter = true;
    while (pa < ea && pb < eb) {
        while (pa < ea && I(pa))
            pa++;
        while (pb < eb && I(pb))
            pb++;
        if (pa < ea && pb < eb) {
            if (X(pa) != X(pb)) {
                result = X(pa) - X(pb);
                break;
            }
            pa++;
            pb++;
        }
        if (pa == ea && pb < eb && !I(pb))
            result = -1;
        else if (pa < ea && pb == eb && !I(pa))
            result = 1;
    }
    if (result == 0) {
        while (pa < ea && I(pa))
            pa++;
        while (pb < eb && I(pb))
            pb++;
        if (pa == ea && pb < eb)
            result = -1;
        else if (pa < ea && pb == eb)
            result = 1;
    }
    if (result == 0 && pa == ea && pb == eb)
        *lengths_matter = false;
    return result;
}

// Bounds of keys after the first, remembered from recent comparisons: a
// merge compares the same line against several others in a row, and each
// lookup would otherwise walk the line's fields again. An entry is good for
// one generation of line bytes (see lines_changed).
struct bounds_memo {
    const char *text;
    std::ptrdiff_t length;
    const key_spec *key;
    uint64_t generation;
    char *start;
    char *end;
};

// Each thread that compares keeps its own memos; the generation is shared.
static constexpr int BOUNDS_MEMO_BITS = 10;
static thread_local std::array<bounds_memo, std::size_t{1} << BOUNDS_MEMO_BITS> bounds_memos;

// The bounds of key `nth` of the list (0 for the first): cached in the line
// for a key after the first, or else remembered or worked out.
static inline void later_key_bounds(const line_rec *line, const key_spec *key, int nth, char **start, char **end)
{
    if (nth > 0 && nth <= LATER_KEYS_CACHED && line->length <= LATER_KEY_MAX_LINE) {
        if (!line->later_keys[nth - 1][0])
            cache_later_keys(line);
        *start = line->text + (line->later_keys[nth - 1][0] - 1);
        *end = line->text + (line->later_keys[nth - 1][1] - 1);
        return;
    }
    uint64_t h =
        (reinterpret_cast<uintptr_t>(line->text) ^ (reinterpret_cast<uintptr_t>(key) << 7)) * 0x9E3779B97F4A7C15ULL;
    bounds_memo &m = bounds_memos[h >> (64 - BOUNDS_MEMO_BITS)];
    const uint64_t generation = line_generation.load(std::memory_order_relaxed);
    if (m.generation == generation && m.text == line->text && m.key == key && m.length == line->length) {
        *start = m.start;
        *end = m.end;
        return;
    }
    key_bounds(line, key, false, start, end);
    m = bounds_memo{line->text, line->length, key, generation, *start, *end};
}

// Key `nth` of the list (0 for the first).
static int compare_key(const line_rec *a, const line_rec *b, const key_spec *key, int nth)
{
    const char *sa, *ea, *sb, *eb;
    const bool cached = key == key_list && a->key_start && b->key_start;
    if (cached) {
        sa = a->key_start;
        ea = a->key_end;
        sb = b->key_start;
        eb = b->key_end;
    } else {
        char *s, *e;
        later_key_bounds(a, key, nth, &s, &e);
        sa = s;
        ea = e;
        later_key_bounds(b, key, nth, &s, &e);
        sb = s;
        eb = e;
    }
    std::ptrdiff_t la = ea > sa ? ea - sa : 0;
    std::ptrdiff_t lb = eb > sb ? eb - sb : 0;
    // Cached first-key bounds are trimmed already.
    if (key->end_skip_blanks && !cached) {
        char *t = const_cast<char *>(sa + la);
        trim_key_blanks(sa, &t);
        la = t - sa;
        t = const_cast<char *>(sb + lb);
        trim_key_blanks(sb, &t);
        lb = t - sb;
    }

    int diff;
    if (key->numeric || key->general_numeric) {
        // A key that ends before it starts reads as empty.
        const char *na = ea < sa ? sa : ea;
        const char *nb = eb < sb ? sb : eb;
        diff = key->numeric ? compare_numbers(sa, na, sb, nb) : compare_general_numbers(sa, na, sb, nb);
    } else if (key->month) {
        diff = month_number(sa, la) - month_number(sb, lb);
    } else {
        bool lengths_matter = true;
        if (key->ignore_table) {
            diff = compare_ignoring(sa, ea, sb, eb, key->ignore_table, key->fold_table, &lengths_matter);
        } else if (key->fold_table) {
            const uint8_t *fold = key->fold_table;
            diff = 0;
            for (const char *pa = sa, *pb = sb; pa < ea && pb < eb; pa++, pb++) {
                int xa = fold[static_cast<uint8_t>(*pa)], xb = fold[static_cast<uint8_t>(*pb)];
                if (xa != xb) {
                    diff = xa - xb;
                    break;
                }
            }
        } else {
            diff = sign_of(memcmp(sa, sb, static_cast<std::size_t>(la < lb ? la : lb)));
        }
        if (diff == 0 && lengths_matter)
            diff = sign_of(la - lb);
    }
    return key->reverse ? -diff : diff;
}

bool line_order_is_total()
{
    for (const key_spec *key = key_list; key; key = key->next) {
        if (key->numeric || key->general_numeric || key->month)
            continue;
        if (key->ignore_table || (key->fold_table && key->end_skip_blanks && key != key_list))
            return false;
    }
    return true;
}

int line_compare(const line_rec *a, const line_rec *b)
{
    if (!key_list)
        return compare_whole_lines(a, b);
    int nth = 0;
    for (const key_spec *key = key_list; key; key = key->next, nth++) {
        int diff = compare_key(a, b, key, nth);
        if (diff)
            return diff;
    }
    if (opt_unique || opt_stable)
        return 0;
    return compare_whole_lines(a, b);
}
