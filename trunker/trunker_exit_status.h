// Exit statuses of trunker. 255, 1 and 2 are the classic ones; the rest tell
// apart the other ways a run ends.
#pragma once

enum trunker_exit_status {
    exit_completed = 0,          // package complete, declared count right
    exit_script_not_opened = 1,  // the script cannot be opened (or read)
    exit_package_not_created = 2,
    exit_count_corrected = 3,    // package complete, entry_count corrected
    exit_script_too_short = 4,   // the script ended within its first four lines
    exit_input_read_short = 5,   // package complete, an input could not be read whole
    exit_write_failed = 6,       // the package could not be written whole
    exit_size_limit = 7,         // the package would pass 4 GiB - 1 bytes, or 65,535 entries
    exit_files_left_out = 8,     // package complete, files it cannot hold left out (--skip-unstorable)
    exit_no_argument = 255,
};
