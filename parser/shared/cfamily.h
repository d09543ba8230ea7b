// What the C and C++ parsers share: conditional tracking, the typedef scan
// of -t, the attribute group reader and the emission of names. Each parser
// keeps its own state (block level, conditional stack) in a struct derived
// from cfamily_parse, and describes its language by a cfamily_lang.
#pragma once

#include <climits>

#include "parser/kinds.h"
#include "parser/options.h"
#include "parser/shared/directives.h"
#include "util/diag.h"
#include "util/token.h"

// A word the language does not have.
inline constexpr int CFAMILY_NO_WORD = INT_MIN;

struct cfamily_lang {
    token_reserved_fn reserved;
    // The word in the fatal message of a 100th nested #if group:
    // "#if %sstack over flow. [%s]".
    const char *cond_stack_word;
    // Words the typedef scan passes over before its first token.
    int qualifiers[3];
    // Words that start an aggregate typedef (enum first: its members are
    // definitions).
    int kw_enum;
    int aggregates[3];
};

inline constexpr int COND_STACK_SIZE = 100;

// One frame per open #if group; frame 0 is the base that no #if fills.
struct cond_frame {
    long level_at_if;
    long level_after_first;  // -1 until the group's first #else or #elif
    int first_dead;          // first branch is #if 0 or notdef, no #else yet
};

struct cfamily_parse {
    explicit cfamily_parse(const cfamily_lang &l) : lang(&l) {}
    const cfamily_lang *lang;
    int target = TARGET_DEF;
    long level = 0;  // open braces
    // Conditional groups: frames live for the whole run, the depth is reset
    // for each file.
    cond_frame cond_stack[COND_STACK_SIZE] = {};
    int cond_depth = 0;
    int in_macro = 0;  // from a #define or #undef to the end of its line
    long macro_start_level = -1;
};

// A parser warning (under -w) that ends in the current line number and path.
#define WARN_AT(fmt) warning(fmt, token_lineno, token_path)

// A block level as a trace indentation.
inline int cfamily_trace_level(long level)
{
    return level > INT_MAX ? INT_MAX : level < INT_MIN ? INT_MIN : static_cast<int>(level);
}

// Traces the line image at trace_level, then prints the tag record of kind
// target unless -n.
void cfamily_emit_at(int target, long trace_level, const char *name, long lineno, const char *image,
                     tag_kind kind = KIND_NONE);
inline void cfamily_emit(const cfamily_parse &p, int target, const char *name, long lineno, const char *image,
                         tag_kind kind = KIND_NONE)
{
    cfamily_emit_at(target, p.level, name, lineno, image, kind);
}
inline void cfamily_emit_token(const cfamily_parse &p, int target, tag_kind kind = KIND_NONE)
{
    cfamily_emit(p, target, token_text, token_lineno, token_line, kind);
}

// A name used as a call or a reference: reported when defined as a
// reference, when undefined as a symbol (of the kinds in targets).
void cfamily_report_use(const cfamily_parse &p, int targets);
// A name not taken for a function: with -d it may be a macro, so it is a
// use; without, every such name is a symbol.
void cfamily_plain_name(const cfamily_parse &p);
// A name in a parameter list or between it and the decision.
void cfamily_param_name(const cfamily_parse &p);

// Handles a conditional directive just read (PP_IF ... PP_ENDIF) and the
// rest of its line, keeping the block level sane across the branches.
void cfamily_cond_directive(cfamily_parse &p, int code, int target);
// Consumes one parenthesised group (after __attribute__), reporting the
// names in it in reference and symbol modes.
void cfamily_skip_parens(const cfamily_parse &p, int target);
// From "typedef" (just read) to its ";" or the end of the input.
void cfamily_typedef_scan(cfamily_parse &p);
// The directives every C-family main loop handles alike: conditionals,
// the lines it skips, and "##" with the token after it (read with set).
// False for any other code.
bool cfamily_directive(cfamily_parse &p, int code, const char *set);

// A function candidate's parameter list, from the token after the name to
// its closing ")" or the end of the input (the code returned). The first
// name in it goes to first_name unless that is null.
int cfamily_param_list(cfamily_parse &p, char *first_name);

// The level after a "{": one more, or 1 for a "{" in column 0 under -b.
void cfamily_open_level(cfamily_parse &p);
// The level after a "}" that leaves level (already at least 0): 0 for a
// "}" in column 0 under -e.
void cfamily_close_level(cfamily_parse &p, long level);

// After "#define" or "#undef": the macro name and its parameters, read with
// set. The body is left to the main loop, up to cfamily_end_of_line.
void cfamily_macro(cfamily_parse &p, const char *set);
// A line end in the main loop: the end of a macro's body, whose level
// changes are undone.
void cfamily_end_of_line(cfamily_parse &p);
// A statement keyword at level 0 outside a macro.
void cfamily_out_of_function(const cfamily_parse &p);
// The warnings about braces and groups left open at the end of a file.
void cfamily_end_of_file(const cfamily_parse &p);

// A name that reads like a type: "*_t", or no lower-case letter at all.
bool looks_like_type(const char *name);
