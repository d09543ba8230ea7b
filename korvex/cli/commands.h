// The commands of korvex, one row each: adding a command is a row here and
// a file of its own under cli/ for its entry.
#pragma once

#include "korvex/store/manifest.h"

#include <span>

struct command {
    const char *name;
    const char *synopsis;  // as the main help lists it: "def NAME"
    const char *summary;   // its one line in the main help
    const char *usage;     // "korvex def [--prefix] ..." without "usage: "
    const char *help;      // what --help prints
    bool needs_index;      // reads an index (takes --index DIR)
    sorted_output output;  // the sorted output a query reads (OUTPUT_COUNT: none)
    int (*run)(const command &cmd, int argc, char **argv);
};

std::span<const command> commands();
// The row of NAME, or nullptr.
const command *command_named(const char *name);

// The entries, one a file.
int index_command(const command &cmd, int argc, char **argv);
int update_command(const command &cmd, int argc, char **argv);
int query_command(const command &cmd, int argc, char **argv);
int tags_command(const command &cmd, int argc, char **argv);
int cat_command(const command &cmd, int argc, char **argv);

extern const char INDEX_HELP[], UPDATE_HELP[], QUERY_HELP[], TAGS_HELP[], CAT_HELP[];
