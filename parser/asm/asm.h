// Assembly: the scanner over the line table and the line grammar that turns
// its tokens into entry points, macro definitions, calls and macro uses.
#pragma once

#include <cstddef>

#include "util/strbuf.h"

// Token codes; any other code is the byte value of a single character.
enum asm_token : int {
    ASM_EOF = 0,
    ASM_NEWLINE = '\n',
    ASM_NUL = 257,  // a NUL byte in the text: a stray character, not the end of the file
    ASM_LITERAL = 258,
    ASM_CALL = 259,
    ASM_ENTRY = 260,
    ASM_EXT = 261,
    ASM_MACRO = 262,
    ASM_SYMBOL = 263,
    ASM_DEFINE = 264,
    ASM_UNDEF = 265,
    ASM_DIRECTIVE = 266,
};

// For the tokens that keep their text (ASM_ENTRY, ASM_EXT, ASM_MACRO,
// ASM_SYMBOL): where the text starts in asm_text, and the token's line. For
// ASM_DIRECTIVE: the directive's code (PP_IF, ...; 0 for a bare "#") and
// its line.
struct asm_lexeme {
    size_t value;
    long line;
    // The byte before a kept text (0 at the start of the file): a word
    // glued to a number (1f, 0x10), to "." (.Llocal, .long) or to "%"
    // (%eax) names no symbol of the program.
    char before;
};

// The texts of the tokens of the current line, each with its NUL; the
// handler empties it after every line.
extern strbuf *asm_text;
// The file being parsed, for the scanner's end-of-file warning.
extern const char *asm_path;

// Prepares the scanner for the file just loaded into the line table.
void asm_scan_reset();
// The next token's code; fills *lx for the tokens that keep their text.
int asm_next_token(asm_lexeme *lx);

// Runs the line grammar over the whole file. Every input is accepted, since
// the end of the file ends a last line as a newline would.
void asm_parse();

// The handler of the language "asm".
void parse_asm(const char *path);
