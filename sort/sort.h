// The line sorter's run, from the command line to the exit status.
#pragma once

int sort_main(int argc, char **argv);
// Waits for the threads of the stages (the run builder's worker, a merge's
// reader) before the run ends on an error.
void engine_quiesce();
