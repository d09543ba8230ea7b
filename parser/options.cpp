/*
 * Defines the option flags declared in options.h; as globals, each starts at zero until set.
 */
#include "parser/options.h"

int opt_begin_block;
int opt_define;
int opt_end_block;
int opt_no_tags;
int opt_reference;
int opt_symbol;
int opt_typedef;
int opt_verbose;
int opt_extended;
int opt_output_symbols;
int opt_kinds;
