// korvex index: tags a tree into an index directory.
#pragma once

// argv[0] is "index".
int index_main(int argc, char **argv);

extern const char INDEX_HELP[];
