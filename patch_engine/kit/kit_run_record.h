// The folder a kit or a stack is applied in is held by one run at a time,
// through a lock file at its top (.trnkit-run) that also lists every work
// file the run makes beside its targets (NAME.trnkit-new, -old, -next)
// before it makes it. A run stopped before its end leaves that list; the
// next run clears what is on it and nothing else, so a file of the folder
// that merely carries such a name is never taken for a leftover.
#pragma once

#include "run_lock.h"

#include <set>
#include <string>
#include <vector>

constexpr const char* KIT_RUN_RECORD = ".trnkit-run";

struct folder_run {
    run_lock lock;
    std::set<std::string> stopped;  // the work files a stopped run listed
    std::set<std::string> noted;    // those this run listed
    bool lock_empty = true;         // the list has not begun yet
    bool line_cut = false;          // it ends in a line a killed run left without its end
    // The folder cannot be written (a read-only medium, another user's):
    // the run goes on unheld, for it can change nothing there; errno of it.
    int unwritable = 0;
};

// The work files the list of a stopped run names, as folded paths (so
// that a lookup finds one DOS would find), read without taking the folder,
// for check, which changes nothing; none where there is no list.
std::set<std::string> stopped_run_work_files();

// Whether something is at path and the list (of folded paths) names it.
bool listed_work_file(const std::set<std::string>& listed, const std::string& path);

// The folded paths of a run's list.
std::set<std::string> folded_paths_of(const std::set<std::string>& paths);

// Takes the folder for this run and reads what a stopped run listed. False,
// with error in one line and status set (exit_usage where another run holds
// the folder), when it cannot be taken.
bool begin_folder_run(folder_run& run, std::string& error, int& status);

// Lists paths as work files of this run, on the disk before any is made.
// False (error set, nothing listed) where the list cannot be written, or
// where a path this run has not listed yet holds a file already: a file of
// the folder that merely has such a name is never this run's to write over
// or remove.
bool note_work_files(folder_run& run, const std::vector<std::string>& paths, std::string& error);

// The stopped run's work files are cleared: they leave the list.
void forget_stopped_run(folder_run& run);

// The run is over. Where every work file it listed, and every one a stopped
// run listed, is gone, the lock file goes; else it stays with the list.
void end_folder_run(folder_run& run);
