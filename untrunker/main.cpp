#include "untrunker_exit_status.h"
#include "untrunker_run.h"

#include "process_setup.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    prepare_process();
    // A build script and JSON are bytes: the same on every platform.
    use_binary_mode(stdout);
    use_binary_mode(stderr);
    int status = run_untrunker(argc, argv, stdout, stderr);
    // What never reached its reader was not done; a reader that went away
    // early (| head) is told by the status alone.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        if (!reader_has_gone(stdout))
            std::fputs("untrunker: standard output cannot be written\n", stderr);
        if (status == exit_success)
            status = exit_io_failed;
    }
    return status;
}
