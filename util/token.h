// The C-family tokenizer: words, the punctuation the caller asks for, line
// ends and a few two-character tokens; comments, literals and numbers are
// skipped. One process-wide instance reads one file at a time.
#pragma once

#include "util/diag.h"

inline constexpr int TOKEN_EOF = -1;
inline constexpr int TOKEN_SYMBOL = 0;
inline constexpr int TOKEN_NEWLINE = 10;
// Codes of looked-up words (keywords, directives) are above this.
inline constexpr int TOKEN_WORD_CODES = 2000;

inline constexpr int TOKEN_TEXT_SIZE = 512;

// A parser's word-lookup function: the code of a word of len characters
// (always above TOKEN_WORD_CODES), or 0 for a plain identifier.
using token_reserved_fn = int (*)(const char *word, int len);

extern char token_text[TOKEN_TEXT_SIZE];  // last word or pair, NUL-terminated
extern long token_lineno;                 // lines read so far
extern const char *token_line;            // current line image, nullptr after EOF
extern const char *token_path;            // path given to token_open (any length)

extern int token_newline_mode;
extern int token_directive_mode;
extern int token_yacc_mode;
extern int token_scope_mode;
// C++11 raw string literals (R"delim(...)delim", with the L, u, U and u8
// prefixes) are skipped whole, over as many lines as they run.
extern int token_raw_string_mode;

// 1 when the file is open, 0 when it cannot be opened or is not a regular
// file (a directory, a FIFO or a device: opening never blocks).
int token_open(const char *path);
void token_close();
// interested: the punctuation characters to return, or nullptr for all of
// them. The set is remembered by its address, so pass a string constant (or
// at least a string whose contents never change while it lives).
int token_next(const char *interested, token_reserved_fn reserved);
void token_pushback();
int token_peekc(int immediate);
int token_at_first_column();

// Under --debug: the trace of a name at the tokenizer's line (see
// debug_print_line). The parsers call it for every name they report, so the
// test of the option is made in line.
inline void debug_print(int level, const char *text)
{
    if (opt_debug)
        debug_print_line(token_lineno, level, text);
}
