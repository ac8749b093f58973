// A lock file that one run holds for its length, so that two runs never
// change one folder at once; it also carries the run's own notes (the work
// files it made), which a later run reads when this one was stopped before
// its end. The lock goes with the process: a killed run's file is there, but
// no longer locked.
#pragma once

#include <cstdint>
#include <string>

enum class run_lock_result {
    held,    // this run holds it
    busy,    // another run that is still going holds it
    failed,  // it cannot be made or locked: errno says why (EINVAL: no regular file there)
};

struct run_lock {
    std::string path;
    std::intptr_t handle = -1;  // the open lock file (a descriptor, or a Windows handle)
};

// Opens the lock file at path (made where missing) and locks it without
// waiting; held only when the file locked is still the one path names.
run_lock_result take_run_lock(const std::string& path, run_lock& lock);

// What the lock file holds, read through the lock; false (errno set) on a
// failed read.
bool read_run_lock(const run_lock& lock, std::string& text);

// Adds text at the end of what it holds, on the disk before this returns;
// false (errno set) when that fails. Nothing written before is ever
// rewritten, so a run killed while it adds loses no earlier note.
bool append_run_lock(run_lock& lock, const std::string& text);

// Removes the lock file, then lets the lock go.
void end_run_lock(run_lock& lock);

// Lets the lock go and leaves the file with what it holds, for the next run.
void leave_run_lock(run_lock& lock);
