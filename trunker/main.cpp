#include "build_run.h"
#include "trunker_exit_status.h"

#include "console_window.h"
#include "process_setup.h"

#include <cstdio>
#include <new>

int main(int argc, char* argv[])
{
    prepare_process();
    // Standard output keeps the classic program's text mode; the reasons on
    // standard error end in LF everywhere, as the companions' do.
    use_binary_mode(stderr);
    int status;
    try {
        status = run_trunker(argc, argv, stdout);
    } catch (const std::bad_alloc&) {
        // Nothing is left of the package being written; the old one stays.
        remove_file_of_signal();
        std::fputs(" Memory ran out: nothing was written.\n", stdout);
        status = exit_write_failed;
    }
    // A report that never reached its reader is no report of success.
    bool console_failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (console_failed && status == exit_completed)
        status = exit_write_failed;
    // Started from Explorer, the window would close with the run's
    // messages in it.
    keep_window_open(stdout, stdin, console_is_the_programs_own());
    return status;
}
