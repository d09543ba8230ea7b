// The command line: option state, keys, the argument scan,
// --help and --version.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sort/types.h"

inline constexpr const char *DEFAULT_TEMP_DIR = "/tmp";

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
