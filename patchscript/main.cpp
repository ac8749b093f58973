#include "patchscript_exit_status.h"
#include "patchscript_run.h"

#include "process_setup.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    prepare_process();
    // Scripts are bytes: the same on every platform.
    use_binary_mode(stdout);
    use_binary_mode(stderr);
    int status = run_patchscript(argc, argv, stdout, stderr);
    // What never reached its reader was not done; a reader that went away
    // early (| head) is told by the status alone.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        if (!reader_has_gone(stdout))
            std::fputs("patchscript: standard output cannot be written\n", stderr);
        if (status == exit_success)
            status = exit_io_failed;
    }
    return status;
}
