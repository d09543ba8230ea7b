// The command line: option state, keys, the argument scan,
// --help and --version.
#pragma once

#include <cstdint>
#include <cstdio>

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
