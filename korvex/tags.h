// korvex tags: an editor's tags file made from the index's definitions.
#pragma once

// argv[0] is "tags".
int tags_main(int argc, char **argv);

extern const char TAGS_HELP[];
