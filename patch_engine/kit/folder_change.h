// A change of several files made as one: each new content is written
// beside its file first (NAME.trnkit-new) and reaches the disk; then each
// file is renamed aside (NAME.trnkit-old) and its new content renamed in;
// only once every one is in are the old ones removed. A rename that fails
// puts every file back as it was and removes what was written beside. What
// a killed run leaves is told by those two names (kit_check.h).
#pragma once

#include "replace_file.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

struct changed_file {
    std::string path;      // the file changed, made or removed
    std::string label;     // how messages name it
    std::string fresh;     // its new content, beside it; empty where it goes
    bool existed = false;  // it was there, and is renamed aside
    file_stamp stamp;      // of it when its new content was made from it
    bool moved_aside = false;
    bool moved_in = false;
};

struct folder_change {
    std::vector<changed_file> files;
    std::vector<std::filesystem::path> folders_made;  // for new files, in the order made
    bool changed_meanwhile = false;  // the commit was refused: a file changed since it was read
};

// The folders a new file at path needs, made and kept in change; false
// (error set) when one cannot be.
bool make_folders_for(folder_change& change, const std::string& path, std::string& error);

// The folders above a removed file that it leaves empty go with it, below
// the current folder.
void remove_emptied_folders(const std::string& path);

// The new content at fresh made ready to be renamed over path: the
// permission bits of the file it replaces, and its bytes on the disk.
bool ready_new_content(const std::string& path, const std::string& fresh, bool existed, std::string& error);

// Every file back as it was, what was written beside and the folders made
// removed.
void undo_folder_change(folder_change& change);

// Renames every new content in (and every file that goes aside), or, when
// a rename fails, puts everything back: false with error ("LABEL: why").
// First every file that was there is locked and compared with its stamp, as
// a guarded commit does: one that another run changed since it was read
// (a package updated, a file patched in place) refuses the whole change
// with changed_meanwhile set, and nothing is renamed.
bool commit_folder_change(folder_change& change, std::string& error);

// Removes the old files once every new one is in; those that cannot be
// removed are said on err. False when one could not be.
bool finish_folder_change(folder_change& change, std::FILE* err);

// Clears what a stopped run left beside the targets (the paths a kit or a
// script names): a new content not renamed in goes, with the folders made
// for it; an old file is renamed back where its target is missing, and
// where it is there goes (roll_back: replaces it, for a run that makes the
// target again from the old file). A line on out for each; false (error
// set) when one cannot be cleared. Without roll_back, call it only once
// every target checks: an old file beside a target that is not the file
// may be the only copy left.
// Only files the stopped run's list names (listed, folded paths) are taken
// for its leftovers.
bool clear_stopped_run(std::FILE* out, const std::vector<std::string>& targets, bool roll_back,
                       const std::set<std::string>& listed, std::string& error);
