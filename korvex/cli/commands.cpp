/*
 * Holds the table of korvex's commands and finds a row by name. Each row joins a command's help
 * texts with whether it reads an index, the sorted output it queries and its entry function. def,
 * ref and sym share query_command and differ only in their output, while the commands that query
 * no single output carry OUTPUT_COUNT. command_named walks the rows in order, so if a name
 * appeared twice, the first row would win.
 */
#include "korvex/cli/commands.h"

#include <cstring>

static const command COMMANDS[] = {
    {"index", "index [TREE]", "tag every source file of TREE (default: here) into TREE/.korvex",
     "korvex index [-j N] [--exclude GLOB]... [--files-from FILE|-] [--no-symbols] [--no-gitignore] [--classic]"
     " [--output DIR] [TREE]",
     INDEX_HELP, false, OUTPUT_COUNT, index_command},
    {"update", "update", "tag again what changed in the tree since its index was made",
     "korvex update [-j N] [--index DIR]", UPDATE_HELP, true, OUTPUT_COUNT, update_command},
    {"def", "def NAME", "where NAME is defined",
     "korvex def [--prefix] [--kind LIST] [--show-kind] [--raw|--json] [--index DIR] NAME", QUERY_HELP, true,
     OUTPUT_DEFS, query_command},
    {"ref", "ref NAME", "where NAME is referred to", "korvex ref [--prefix] [--raw|--json] [--index DIR] NAME",
     QUERY_HELP, true, OUTPUT_REFS, query_command},
    {"sym", "sym NAME", "where NAME is used as another symbol",
     "korvex sym [--prefix] [--raw|--json] [--index DIR] NAME", QUERY_HELP, true, OUTPUT_SYMS, query_command},
    {"tags", "tags", "write a tags file for vi-family editors (--emacs: Emacs)",
     "korvex tags [--emacs] [-o FILE] [--index DIR]", TAGS_HELP, true, OUTPUT_COUNT, tags_command},
    {"cat", "cat DEFS", "the sorted records of DEFS, REFS or SYMS, as the sorter gives them",
     "korvex cat [--index DIR] DEFS|REFS|SYMS", CAT_HELP, true, OUTPUT_COUNT, cat_command},
};

// The span views the static array, so it stays valid for the whole run.
std::span<const command> commands() { return COMMANDS; }

const command *command_named(const char *name)
{
    for (const command &c : COMMANDS)
        if (std::strcmp(c.name, name) == 0)
            return &c;
    // An unknown name gives nullptr, which the caller must check before using the row.
    return nullptr;
}
