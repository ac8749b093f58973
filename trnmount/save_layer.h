// Where a folder mount's writes go (--saves DIR): plain files and folders
// at their paths in DIR, which the player may open as they are. A file of
// the view that is written is first copied up whole (its view's bytes,
// into a work file beside its place, then renamed there, so that a kill
// never leaves half a copy); removals of what the view shows below DIR
// are listed in DIR's file ".trnmount-removed": its first line
// "TRN mount removed 1", then one path a line (from the top, "/" between
// parts, every byte below 0x21, above 0x7E and "%" as %XX), each hiding
// the view's file or folder there and everything below it. What DIR holds
// is shown over the view, a removal or not.
#pragma once

#include "run_lock.h"

#include <mutex>
#include <set>
#include <string>

constexpr const char* SAVES_RECORD = ".trnmount-removed";
// Held by the mount that writes to DIR, for its whole length: two mounts
// never write one save folder at once.
constexpr const char* SAVES_LOCK = ".trnmount-lock";
constexpr const char* SAVES_RECORD_FIRST_LINE = "TRN mount removed 1";
// A copy up on its way: ".NAME" + this, beside NAME.
constexpr const char* SAVES_WORK_SUFFIX = ".trnmount-up";

struct save_layer {
    std::string folder;           // DIR, its real path; empty without --saves
    std::set<std::string> removed;  // paths without the leading "/"
    std::mutex lock;              // held by every change of DIR or of removed
    run_lock held;                // DIR's lock file, while the mount goes on
    save_layer() = default;
    save_layer(const save_layer&) = delete;
    save_layer& operator=(const save_layer&) = delete;
    ~save_layer();
};

// Makes DIR where it is not there and finds its real path; false (error
// set) where it cannot.
bool open_save_layer(const std::string& folder, save_layer& layer, std::string& error);

// Takes DIR's lock, clears the work files a killed mount left, and reads
// its record; false (error set, and busy where another mount holds DIR)
// where it cannot.
bool take_save_layer(save_layer& layer, std::string& error, bool& busy);

// Whether path (no leading "/") or a folder above it is listed removed.
bool hidden_by_removal(const save_layer& layer, const std::string& path);

// Lists path removed, the record rewritten whole (beside, then renamed);
// false with errno where it cannot be written.
bool note_removed(save_layer& layer, const std::string& path);

// DIR's path for path (no leading "/").
std::string saved_path(const save_layer& layer, const std::string& path);

// Whether the name is one of the layer's own, never shown: the record and
// the lock at the top, and work files.
bool layer_own_name(const std::string& parent, const std::string& name);
