// Exit statuses of patchscript, the same scheme as untrunker's.
#pragma once

enum patchscript_exit_status {
    exit_success = 0,    // make: a script; check: every target applies; reverse: every undo written
    exit_refused = 1,    // make refused; check: a target that does not apply; reverse: a target without
                         // undo; check, reverse: a script with an unknown command
    exit_usage = 2,      // a wrong command line
    exit_io_failed = 3,  // a file or the script cannot be read, or standard output cannot be written
};
