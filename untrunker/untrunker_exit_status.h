// Exit statuses of untrunker.
#pragma once

enum untrunker_exit_status {
    exit_success = 0,
    exit_damaged = 1,    // a negative answer: a damaged package, a refused entry, a package no script can
                         // rebuild, a name that matches nothing, packages that differ
    exit_usage = 2,      // a wrong command line
    exit_io_failed = 3,  // the package cannot be read, a file or standard output cannot be written
};
