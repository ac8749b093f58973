#include "dospatch_exit_status.h"
#include "patch_run.h"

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
        status = run_patch(argc, argv, stdout);
    } catch (const std::bad_alloc&) {
        remove_file_of_signal();
        std::fputs("Memory ran out: the target being patched is left as it was.\n", stdout);
        status = exit_io_failed;
    }
    // A report that never reached its reader is no report of success.
    bool console_failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (console_failed && status == exit_script_read)
        status = exit_io_failed;
    // Started from Explorer, the window would close with the run's
    // messages in it.
    keep_window_open(stdout, stdin, console_is_the_programs_own());
    return status;
}
