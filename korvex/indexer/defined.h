// The defined names of the run's DEFS as a names table (kdefs/names_table.h)
// in a sealed memory file, which the parsers of references read instead of
// KDEFS (kdefs-parser --index-names): a name they meet costs one probe in
// memory that every parser shares, where KDEFS costs each parser a private
// copy, its check and a B-tree walk through a small page cache. The table
// is an accelerator only: where it cannot be made, the parsers read KDEFS
// and the records are the same.
#pragma once

#include <string>
#include <string_view>

// Starts a table, dropping the last one.
void defined_begin();
// The next name of DEFS, in DEFS order (a name again is skipped).
void defined_add(std::string_view name);
// Completes and seals the table; without a table when any step failed.
void defined_seal();
// Forgets the table (KDEFS serves).
void defined_drop();

// The path a parser opens the sealed table by ("" when there is none).
const std::string &defined_path();
