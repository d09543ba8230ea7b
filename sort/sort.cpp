// The run of the program, from the command line to the exit status.
#include <cstdlib>
#include <cstring>

#include "sort/chars.h"
#include "sort/check.h"
#include "sort/diag.h"
#include "sort/merge.h"
#include "sort/options.h"
#include "sort/output.h"
#include "sort/runs.h"
#include "sort/sort.h"
#include "sort/tempfiles.h"

// The failure action: the threads of the stages (the run builder's worker,
// a merge's reader) are stopped before the files they may be writing are
// removed.
static void clean_up_run()
{
    runs_quiesce();
    merge_quiesce();
    remove_temp_files();
}

int sort_main(int argc, char **argv)
{
    // Messages name the program by its last path component.
    if (argc > 0 && argv[0] && argv[0][0]) {
        const char *slash = strrchr(argv[0], '/');
        program_name = slash && slash[1] ? slash + 1 : argv[0];
    }
    handle_help_version(argc, argv);
    stdin_was_read = false;
    build_char_tables();
    const char *tmpdir = getenv("TMPDIR");
    temp_dir = tmpdir ? tmpdir : DEFAULT_TEMP_DIR;
    register_failure_action(clean_up_run);
    install_signal_handlers();
    options_reset();
    options_parse(argc, argv);

    if (opt_check) {
        int status = 0;
        for (int i = 0; i < input_count; i++)
            if (check_file(input_names[i]))
                status = 1;
        sort_exit(status);
    }

    FILE *out = open_output();
    if (opt_merge)
        merge_files(input_names, input_count, out, output_name);
    else
        sort_files(input_names, input_count, out, output_name);
    finish_run(out);
    return 0;
}
