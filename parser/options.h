// The option flags of a run, set once by the driver before the first file,
// and the kinds of record they select. The handlers read them; nothing here
// writes a record. (--debug and -w are util/diag.h's opt_debug and
// opt_warning, as the services below the parsers trace and warn too.)
#pragma once

extern int opt_begin_block;
extern int opt_define;
extern int opt_end_block;
extern int opt_no_tags;
extern int opt_reference;
extern int opt_symbol;
extern int opt_typedef;
extern int opt_verbose;
// -x: also the definitions that the classic rules leave out (and, in -r and
// -s, the names that follow from them).
extern int opt_extended;
// Whether the symbols go to a file of their own (--output-symbols): set by
// the driver once that file is open.
extern int opt_output_symbols;
// --kinds (with -x, in definition mode): each record tells its kind after
// its path.
extern int opt_kinds;

// The kinds of record, as bits: a run reports one kind, or references and
// symbols together (-r with --output-symbols), from one pass over each file.
// A handler asks wants() where it would report a kind, and names the kind
// it reports, which decides the output the record goes to.
inline constexpr int TARGET_DEF = 1;
inline constexpr int TARGET_REF = 2;
inline constexpr int TARGET_SYM = 4;

// The kinds this run reports: TARGET_DEF, TARGET_REF, TARGET_SYM, or
// TARGET_REF | TARGET_SYM.
inline int output_target()
{
    return opt_symbol ? TARGET_SYM : opt_reference ? TARGET_REF | (opt_output_symbols ? TARGET_SYM : 0) : TARGET_DEF;
}

inline bool wants(int targets, int target) { return (targets & target) != 0; }
