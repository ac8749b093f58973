// Exit statuses of patchscript.
#pragma once

enum patchscript_exit_status {
    exit_success = 0,    // make: a script; check: every target applies; reverse: every undo written
    exit_refused = 1,    // make: refused; check: a target that does not apply; reverse: a target without undo
    exit_bad_script = 2, // check, reverse: a script that cannot be read or holds an unknown command
    exit_usage = 3,      // a wrong command line
    exit_io_failed = 4,  // a file cannot be read, or standard output cannot be written
};
