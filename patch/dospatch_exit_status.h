// Exit statuses of patch. 255, 1, 2 and 0 are the classic ones; 3 tells that
// something could not be read or written, so not every change may be in place.
#pragma once

enum patch_exit_status {
    exit_script_read = 0,        // read to its end, whatever the targets' outcome
    exit_script_not_opened = 1,
    exit_unknown_command = 2,
    exit_io_failed = 3,          // a target or the script could not be read or written
    exit_no_argument = 255,
};
