// What the two halves of the -x reader share: xread.cpp reads tokens
// (directives, conditional groups, macros and yacc's sections are dealt
// with there, out of the grammar's sight) and reports names; xdecl.cpp reads
// declarations.
#pragma once

#include "parser/kinds.h"
#include "parser/options.h"
#include "parser/shared/cfamily.h"
#include "parser/shared/xparse.h"

namespace xp {

// Codes the reader gives beside the tokenizer's.
inline constexpr int XC_SCOPE = 2998;  // "::"
inline constexpr int XC_WORD = 2999;  // a word that is a keyword to -x only (constexpr, nullptr ...)
inline constexpr int XC_YACC = 4999;  // a yacc section marker, left for the grammar file's loop

enum scope_kind : uint8_t {
    SCOPE_FILE,
    SCOPE_NAMESPACE,  // namespace and extern "C" blocks: what they hold is at file level
    SCOPE_CLASS,      // a struct, union or class body
    SCOPE_BODY,       // a function body: its declarations are locals
};

struct reader {
    const xparse_lang *lang = nullptr;
    bool cplusplus = false;
    bool defs = false;  // definition mode
    bool uses = false;  // references or symbols (or both)
    int target = TARGET_DEF;
    // The current token's role, and whether it was given back.
    int code = TOKEN_EOF;
    int role = XR_NONE;
    bool backed = false;
    long depth = 0;  // braces read and not closed
    // Between declarations (or statements): where a conditional group's
    // other branch may be read as well as its first.
    bool boundary = true;
    bool yacc = false;
    int yacc_marker = 0;  // the marker a XC_YACC stands for
};

extern reader R;

// The next token, every punctuation character included; line ends and
// directives never come. A name's role is looked up.
int next();
// The same, with only the punctuation of set.
int next_in(const char *set);
// The same for a body's reading: braces and words only; a name's role is
// looked up only when names are reported.
int next_body();
// Gives the token just read back (one at most).
void back();
// The end of the input, or a yacc marker.
inline bool at_end(int c) { return c == TOKEN_EOF || c == XC_YACC; }

// A name in the current token: its definition (definition mode) or its use.
void def_token(tag_kind kind);
void use_token();

// The names of a declaration read before it is known which of them it
// defines. Their line images stay where the tokenizer keeps them.
struct item {
    const char *text;
    long lineno;
    const char *line;
    long depth;
    bool attr;       // "__name": an attribute or qualifier macro, rarely a name
    bool qualified;  // after "::"
    bool type;       // a tag or a name with template arguments: never the declarator
    bool after_type; // read after the declaration had its type
    tag_kind kind;   // what it defines, once its declarator has ended
};
inline constexpr int ITEMS_MAX = 64;
struct pending {
    item items[ITEMS_MAX];
    int count = 0;
};
extern pending PENDING;

// Keeps the current token; the oldest kept name is reported as a use to
// make room.
item &keep_token(bool after_type);
item &keep_text(const char *text, bool after_type);
void def_item(const item &it, tag_kind kind);
void use_item(const item &it);
// Reports the kept names from the first on as uses, but the one at skip
// (-1: none), and forgets them.
void flush_items(int from, int skip);
// Reports the kept names but the last as uses; the last stays, the first.
void flush_all_but_last();
// Reports the kept names from the first on as uses, but the one at keep
// (-1: none), which stays, the first of them.
void keep_only(int from, int keep);

// Reads the tokens of a group whose opener was just read, up to its closer,
// reporting the names in it as uses.
void skip_group(int open, int close);
// After "(" is next: the group (nothing when another token is next).
void skip_parens_next();

// xdecl.cpp: the declarations of a scope up to its "}" (read) or the end.
void read_scope(scope_kind kind);
// After a body's "{": its tokens up to its "}".
void read_body();

}  // namespace xp
