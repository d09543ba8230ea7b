// korvex def, ref and sym: the records of one name (or of names beginning
// with a prefix) found by binary search in the index's sorted files.
#pragma once

// argv[0] is "def", "ref" or "sym".
int query_main(int argc, char **argv);

extern const char QUERY_HELP[];
