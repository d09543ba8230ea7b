// The line sorter's run, from the command line to the exit status.
#pragma once

int sort_main(int argc, char **argv);
