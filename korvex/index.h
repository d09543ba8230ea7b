// korvex index: tags a tree into an index directory.
#pragma once

// argv[0] is "index".
int index_main(int argc, char **argv);

extern const char INDEX_HELP[];

// korvex update: the index brought up to date with its tree by tagging
// again only the files that changed. argv[0] is "update".
int index_update_main(int argc, char **argv);

extern const char UPDATE_HELP[];
