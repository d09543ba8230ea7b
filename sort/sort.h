// The line sorter: what its modules share. Option state and keys (options),
// buffers, lines and key fields (lines), comparison (compare), the sort and
// merge engine (engine), temporary files and streams (tempfiles), check mode
// (check) and diagnostics and memory (diag).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <csignal>
#include <sys/types.h>

// ---- options --------------------------------------------------------------

inline constexpr int SORT_FAILURE = 2;
inline constexpr const char *DEFAULT_TEMP_DIR = "/tmp";

enum blank_mode { BLANKS_AT_START = 0, BLANKS_AT_END = 1, BLANKS_AT_BOTH = 2 };

struct key_spec {
    int32_t start_field;
    int32_t start_char;
    bool start_skip_blanks;
    int32_t end_field;
    int32_t end_char;
    bool end_skip_blanks;
    const uint8_t *ignore_table;  // nondict_chars, nonprint_chars or null
    const uint8_t *fold_table;    // upper_fold or null
    bool numeric;
    bool general_numeric;
    bool month;
    bool reverse;
    key_spec *next;
};

extern key_spec *key_list;
extern key_spec common_key;
extern uint8_t field_separator;
extern uint8_t end_of_line_byte;
extern bool opt_check;
extern bool opt_merge;
extern bool opt_stable;
extern bool opt_unique;
extern bool opt_reverse;
extern const char *output_name;
extern const char *temp_dir;
extern const char **input_names;
extern int input_count;
extern const char *program_name;

const char *parse_key_flags(const char *p, key_spec *key, blank_mode mode);
key_spec *new_key_spec();
void key_list_append(key_spec *key);
[[noreturn]] void bad_key_spec(const char *arg);
void handle_help_version(int argc, char **argv);
[[noreturn]] void print_usage(int status);
void print_version(FILE *out);

// Resets every option to its default and frees the keys of an earlier parse,
// so that the parser can run more than once in one process.
void options_reset();
// Steps 8 to 10 of a run: scan the arguments, finish the keys, default the
// input list to "-". Errors end the run through sort_exit.
void options_parse(int argc, char **argv);

// ---- lines ----------------------------------------------------------------

inline constexpr std::ptrdiff_t SORT_BUFFER_SIZE = 524289;
inline constexpr std::ptrdiff_t MERGE_BUFFER_SIZE = 16385;
inline constexpr std::ptrdiff_t AVG_LINE_GUESS = 30;
inline constexpr std::ptrdiff_t SORT_LINE_LIMIT = 16384;
inline constexpr std::ptrdiff_t MERGE_LINE_LIMIT = 512;
inline constexpr std::ptrdiff_t SORT_TABLE_SIZE = SORT_BUFFER_SIZE / AVG_LINE_GUESS + 1;
inline constexpr std::ptrdiff_t MERGE_TABLE_SIZE = MERGE_BUFFER_SIZE / AVG_LINE_GUESS + 1;
// Keys after the first whose bounds a line caches (see line_rec), and the
// longest line that caches them.
inline constexpr int LATER_KEYS_CACHED = 2;
inline constexpr std::ptrdiff_t LATER_KEY_MAX_LINE = UINT16_MAX - 1;

// Sizes and counts are pointer-wide so that a line of any length, and an
// input of any size, is handled whole.
struct input_buffer {
    char *data;
    std::ptrdiff_t used;
    std::ptrdiff_t capacity;
    std::ptrdiff_t carry;
};

struct line_rec {
    char *text;
    std::ptrdiff_t length;  // counts the end-of-line byte
    char *key_start;        // first key's bounds, cached when there are keys
    char *key_end;
    // The first eight bytes of the line (or, with keys, of a first key that
    // compares as plain bytes), zero-padded, as a big-endian number: lines
    // whose prefixes differ are ordered by them. Set by split_lines; 0 in
    // every line when it says nothing.
    uint64_t prefix;
    // Bounds of the keys after the first (the second key first), each as
    // offsets from text plus one, so that 0 (as in a line made with no
    // value here, or just split) says that they are not known yet. Filled
    // by the first comparison that needs them, in lines of up to
    // LATER_KEY_MAX_LINE bytes: lines whose first keys differ never look
    // for the others. Offsets stay true in a copy of the line.
    mutable uint16_t later_keys[LATER_KEYS_CACHED][2] = {};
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
// its end-of-line byte): the bytes read, 0 at the end. Errors end the run.
std::ptrdiff_t buffer_fill(input_buffer *buf, FILE *stream);
// The same for a thread that may not end the run: 0, or the error of a
// read, or BUFFER_NO_MEMORY, to be given to buffer_fail by the main thread.
inline constexpr int BUFFER_NO_MEMORY = -1;
int buffer_read(input_buffer *buf, FILE *stream);
[[noreturn]] void buffer_fail(int err);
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

// ---- compare --------------------------------------------------------------

extern std::array<uint8_t, 256> blank_chars;
extern std::array<uint8_t, 256> nonprint_chars;
extern std::array<uint8_t, 256> nondict_chars;
extern std::array<uint8_t, 256> upper_fold;

void build_char_tables();
int line_compare(const line_rec *a, const line_rec *b);
// The whole-line order (bytes, then length), reversed with -r: -1, 0 or 1.
// Inline, as it is the inner loop of a sort without keys.
inline int compare_whole_lines(const line_rec *a, const line_rec *b)
{
    std::ptrdiff_t n = a->length < b->length ? a->length : b->length;
    int diff = std::memcmp(a->text, b->text, static_cast<std::size_t>(n));
    if (diff == 0)
        diff = (a->length > b->length) - (a->length < b->length);
    else
        diff = diff < 0 ? -1 : 1;
    return opt_reverse ? -diff : diff;
}
// Whether the first key compares its bytes as they are (no number, month,
// folding or ignored bytes), so that its prefix orders lines.
bool first_key_is_plain();
// The prefix of the n bytes at p (see line_rec).
inline uint64_t order_prefix(const char *p, std::ptrdiff_t n)
{
    uint64_t w = 0;
    std::memcpy(&w, p, n >= 8 ? 8 : static_cast<std::size_t>(n > 0 ? n : 0));
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
        w = __builtin_bswap64(w);
    return w;
}
// To be called whenever bytes may change under the address of a line that
// was compared before (a buffer refilled, a line copy overwritten, the keys
// or options changed): line_compare remembers key bounds per line address.
void lines_changed();
// Number comparisons over [a, a_end) and [b, b_end): a key reads as if a NUL
// stood at its end, so no byte past it is looked at.
int compare_numbers(const char *a, const char *a_end, const char *b, const char *b_end);
int compare_general_numbers(const char *a, const char *a_end, const char *b, const char *b_end);
int month_number(const char *start, std::ptrdiff_t length);
// Whether line_compare is a total preorder for the current keys (so that a
// sorted sequence can be searched by bisection with the same outcome as a
// scan). Bytes to ignore, and folding with trimmed ends on a key after the
// first (whose scans run past the trimmed end), can make it intransitive.
bool line_order_is_total();

// ---- engine ---------------------------------------------------------------

inline constexpr int MERGE_FAN_IN = 16;
inline constexpr std::size_t COPY_CHUNK = 8192;
// Sizes for an order that is total (see sizes_for_run in the engine): two
// batches of 2 MiB and 49152 lines being sorted at once (each with a table
// and half a table of scratch), or a merge of up to WIDE_FAN_IN inputs
// (two blocks of about 28 KiB each, one read ahead), keep the peak under
// 16 MB.
inline constexpr std::ptrdiff_t WIDE_BUFFER_SIZE = (std::ptrdiff_t{1} << 21) + 1;
inline constexpr std::ptrdiff_t WIDE_TABLE_SIZE = 24576;
inline constexpr std::ptrdiff_t WIDE_LINE_LIMIT = 49152;
inline constexpr int WIDE_FAN_IN = 192;

void sort_line_array(line_rec *lines, std::ptrdiff_t n, line_rec *scratch);
void sort_files(const char **names, int n, FILE *out, const char *out_name);
void merge_files(const char **names, int n, FILE *out, const char *out_name);
void merge_streams(FILE **streams, int n, FILE *out, const char *out_name);
// Waits for a batch in progress on the worker thread, and stops a merge's
// reader thread: called before the run ends on an error.
void engine_quiesce();
// Opening the output, with inputs that may be the output file saved first.
FILE *open_output();
// End of a run: temporary files removed, output flushed, standard streams
// closed with their errors reported.
void finish_run(FILE *out);

// ---- temporary files and streams ------------------------------------------

extern bool stdin_was_read;

// Bounded attempts at a free name for a temporary file; past it, the
// creation fails with the last name and its error.
inline constexpr int TEMP_NAME_ATTEMPTS = 100;

// A write stream on a file opened with O_WRONLY and the flags; failure is
// reported under the name and ends the run.
FILE *open_for_writing(const char *name, int flags, mode_t mode);
// A new temporary file in temp_dir, registered for removal, its name in
// *name; failure ends the run.
FILE *create_temp(const char **name);
// The same in another directory, with the stream buffer left to the
// caller; null (nothing registered) on failure.
FILE *try_create_temp_in(const char *dir, const char **name);
// Renames a registered file and unregisters it; 0 or the error.
int temp_file_rename(const char *name, const char *to);
void temp_file_remove(const char *name);
void remove_temp_files();
FILE *open_input(const char *name, const char *mode);
void close_stream(FILE *stream);
void write_or_die(const char *bytes, std::size_t n, FILE *stream, const char *name);
// A named output file that still holds its old bytes: it is truncated by
// the first write_or_die to it, or by truncate_output at the end of a run.
extern FILE *output_to_truncate;
void truncate_output();
void install_signal_handlers();
// SIGINT, SIGHUP, SIGPIPE and SIGTERM: the signals that end a run cleanly.
void handled_signal_set(sigset_t *set);
void on_fatal_signal(int sig);

// ---- check ----------------------------------------------------------------

bool check_file(const char *name);

// ---- diagnostics and memory -----------------------------------------------

void report_error(int status, int errnum, const char *format, ...) __attribute__((format(printf, 3, 4)));
// A failure that may leave temporary files: report, remove them, exit 2.
[[noreturn]] void fail_with_cleanup(int errnum, const char *format, ...) __attribute__((format(printf, 2, 3)));
void finish_stdout(int status);
void *alloc_or_die(std::size_t size);
void *realloc_or_die(void *ptr, std::size_t size);
[[noreturn]] void out_of_memory();
// Step 6 of a run: from now on memory exhaustion removes temporary files.
void register_memory_failure_action();

// Every exit of the program goes through here. A fuzz target or a test sets
// the hook to turn exits into exceptions; the hook must not return.
extern void (*sort_exit_hook)(int status);
[[noreturn]] void sort_exit(int status);

// ---- the run --------------------------------------------------------------

int sort_main(int argc, char **argv);
