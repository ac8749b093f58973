#include "folder_change.h"

#include "dos_path.h"
#include "kit_check.h"
#include "kit_paths.h"
#include "kit_run_record.h"
#include "printable.h"
#include "replace_file.h"
#include "open_failure.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// What a stopped run left beside a target, found as the target is, where
// the run's list names it.
std::string leftover(const std::string& target, const std::string& found_path, const char* suffix,
                     const std::set<std::string>& listed)
{
    if (listed_work_file(listed, found_path + suffix))
        return found_path + suffix;
    std::string found = find_dos_path(target + suffix);
    return !found.empty() && listed_work_file(listed, found) ? found : "";
}

} // namespace

bool make_folders_for(folder_change& change, const std::string& path, std::string& error)
{
    std::vector<fs::path> missing;
    for (fs::path folder = fs::path(path).parent_path(); !folder.empty() && !something_at(folder.string());
         folder = folder.parent_path())
        missing.push_back(folder);
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        std::error_code failure;
        if (!fs::create_directory(*folder, failure)) {
            error = "its folder cannot be made: " + failure.message();
            return false;
        }
        change.folders_made.push_back(*folder);
    }
    return true;
}

void remove_emptied_folders(const std::string& path)
{
    for (fs::path folder = fs::path(path).parent_path(); !folder.empty(); folder = folder.parent_path()) {
        std::error_code failure;
        if (!fs::is_empty(folder, failure) || failure || !fs::remove(folder, failure))
            break;
    }
}

bool ready_new_content(const std::string& path, const std::string& fresh, bool existed, std::string& error)
{
    errno = 0;
    if (existed && !copy_permission_bits(path, fresh)) {
        error = "cannot be given its permissions: " + system_reason(errno);
        return false;
    }
    if (!flush_file_named(fresh)) {
        error = "cannot be written beside: " + system_reason(errno);
        return false;
    }
    return true;
}

void undo_folder_change(folder_change& change)
{
    for (auto file = change.files.rbegin(); file != change.files.rend(); ++file) {
        if (file->moved_in && remove_file(file->path))
            file->moved_in = false;
        if (file->moved_aside && !file->moved_in && rename_file(file->path + KIT_OLD_SUFFIX, file->path))
            file->moved_aside = false;
        if (!file->fresh.empty())
            remove_file(file->fresh);
    }
    for (auto folder = change.folders_made.rbegin(); folder != change.folders_made.rend(); ++folder) {
        std::error_code failure;
        fs::remove(*folder, failure);
    }
    change.folders_made.clear();
}

namespace {

// Each file aside and its new content in, in order; on a failure all back.
bool rename_all(folder_change& change, std::string& error)
{
    for (changed_file& file : change.files) {
        errno = 0;
        if (file.existed) {
            if (!rename_file(file.path, file.path + KIT_OLD_SUFFIX)) {
                error = printable(file.label) + ": cannot be renamed: " + system_reason(errno);
                undo_folder_change(change);
                return false;
            }
            file.moved_aside = true;
        }
        if (!file.fresh.empty()) {
            if (!rename_file(file.fresh, file.path)) {
                error = printable(file.label) + ": cannot be renamed in: " + system_reason(errno);
                undo_folder_change(change);
                return false;
            }
            file.moved_in = true;
        }
    }
    return true;
}

} // namespace

bool commit_folder_change(folder_change& change, std::string& error)
{
    std::vector<int> held;
    auto release = [&held]() {
        for (int lock : held)
            release_file_lock(lock);
        held.clear();
    };
    for (const changed_file& file : change.files) {
        if (!file.existed || !file.stamp.exists)
            continue;
        int lock = -1;
        bool unchanged = lock_unchanged_file(file.path, file.stamp, lock);
        held.push_back(lock);
        if (!unchanged) {
            release();
            error = printable(file.label) + ": changed while this run made its new content (another program wrote "
                                            "it); run again to change it as it is now";
            change.changed_meanwhile = true;
            undo_folder_change(change);
            return false;
        }
    }
    bool renamed = rename_all(change, error);
    release();
    return renamed;
}

bool finish_folder_change(folder_change& change, std::FILE* err)
{
    bool whole = true;
    for (changed_file& file : change.files) {
        errno = 0;
        if (file.moved_aside && !remove_file(file.path + KIT_OLD_SUFFIX)) {
            std::fprintf(err, "patchscript: %s%s: cannot be removed: %s\n", printable(file.path).c_str(), KIT_OLD_SUFFIX,
                         system_reason(errno).c_str());
            whole = false;
        }
        if (file.fresh.empty())
            remove_emptied_folders(file.path);
    }
    return whole;
}

// Clears what a stopped run left: a new content not renamed in goes; an
// old file goes where its target is there, and is renamed back where not.
bool clear_stopped_run(std::FILE* out, const std::vector<std::string>& targets, bool roll_back,
                       const std::set<std::string>& listed, std::string& error)
{
    if (listed.empty())
        return true;
    for (const std::string& target : targets) {
        std::string path = something_at(target) ? target : find_dos_path(target);
        if (path.empty())
            path = target;
        std::string next = leftover(target, path, KIT_NEXT_SUFFIX, listed);
        if (!next.empty() && !remove_file(next)) {
            error = printable(next) + ": cannot be removed: " + system_reason(errno);
            return false;
        }
        std::string fresh = leftover(target, path, KIT_NEW_SUFFIX, listed);
        std::string old = leftover(target, path, KIT_OLD_SUFFIX, listed);
        if (!fresh.empty() && !remove_file(fresh)) {
            error = printable(fresh) + ": cannot be removed: " + system_reason(errno);
            return false;
        }
        if (!fresh.empty())
            remove_emptied_folders(fresh);  // made for a new file the run did not rename in
        if (old.empty()) {
            if (!fresh.empty())
                std::fprintf(out, "%s: what a stopped run left beside it is removed\n", printable(target).c_str());
            continue;
        }
        std::string restored = old.substr(0, old.size() - std::strlen(KIT_OLD_SUFFIX));
        if (roll_back && something_at(restored) && !remove_file(restored)) {
            error = printable(restored) + ": cannot be removed: " + system_reason(errno);
            return false;
        }
        bool restored_now = !something_at(restored);
        bool ok = restored_now ? rename_file(old, restored) : remove_file(old);
        if (!ok) {
            error = printable(old) + ": cannot be " + (restored_now ? "renamed back: " : "removed: ") + system_reason(errno);
            return false;
        }
        std::fprintf(out, "%s: %s\n", printable(target).c_str(),
                     restored_now ? "renamed back from where a stopped run left it"
                                  : "what a stopped run left beside it is removed");
    }
    return true;
}
