// The output: opened with the inputs it may overwrite kept safe,
// and finished at the end of a run.
#pragma once

#include <cstdio>

// Opening the output, with inputs that may be the output file saved first.
FILE *open_output();
// End of a run: temporary files removed, output flushed, standard streams
// closed with their errors reported.
void finish_run(FILE *out);
