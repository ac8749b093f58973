/*
 * Keeps the save folder of a mount: its lock, its leftovers and its record of removed paths.
 * open_save_layer comes first and settles the folder's real path; take_save_layer then locks it,
 * clears unfinished work files and loads the record into memory. After that, hidden_by_removal
 * answers from the set in memory, and note_removed changes the set and the file together. Nothing
 * here takes the layer's mutex, so callers must hold it where threads may meet.
 */
#include "save_layer.h"

#include "descriptor_io.h"
#include "fix_kit.h"
#include "open_failure.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool ends_with(const std::string& text, const std::string& end)
{
    // The sizes are compared first, as the unsigned subtraction would wrap for a text shorter than
    // end.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Work files of a copy up that a kill cut short, below folder.
void clear_work_files(const std::string& folder)
{
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr)
        return;
    // The names are gathered and the listing closed before anything is removed or entered, so that
    // deep trees do not hold a descriptor for each level.
    std::vector<std::string> names;
    while (dirent* entry = readdir(listing))
        names.push_back(entry->d_name);
    closedir(listing);
    for (const std::string& name : names) {
        if (name == "." || name == "..")
            continue;
        std::string path = folder + "/" + name;
        struct stat status;
        // lstat, not stat: a link to a folder is not entered, so nothing outside the save folder
        // is removed.
        if (lstat(path.c_str(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode))
            clear_work_files(path);
        else if (S_ISREG(status.st_mode) && name[0] == '.' && ends_with(name, SAVES_WORK_SUFFIX))
            unlink(path.c_str());
    }
}

bool read_record(save_layer& layer, std::string& error)
{
    std::string path = layer.folder + "/" + SAVES_RECORD;
    std::ifstream record(path, std::ios::binary);
    if (!record) {
        // No record yet means that nothing was removed, which is how a new save folder starts.
        if (errno == ENOENT)
            return true;
        error = path + ": cannot be read: " + system_reason(errno);
        return false;
    }
    std::string line;
    if (!std::getline(record, line) || line != SAVES_RECORD_FIRST_LINE) {
        error = path + ": is not a record of removals (its first line is not \"" + SAVES_RECORD_FIRST_LINE + "\")";
        return false;
    }
    while (std::getline(record, line)) {
        std::string removed;
        if (line.empty())
            continue;
        // Each line is decoded, so "my%20save" hides "my save". One bad line refuses the whole
        // record, as skipping it would show a removed file again.
        if (!decode_kit_word(line, removed) || removed.empty()) {
            error = path + ": holds a line that is no path";
            return false;
        }
        layer.removed.insert(removed);
    }
    return true;
}

} // namespace

save_layer::~save_layer()
{
    if (held.handle >= 0)
        end_run_lock(held);
}

bool open_save_layer(const std::string& folder, save_layer& layer, std::string& error)
{
    // Makes only the last folder of the path. EEXIST is also given for a plain file, which the
    // S_ISDIR test below turns away.
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        error = folder + ": cannot be made: " + system_reason(errno);
        return false;
    }
    char real[PATH_MAX];
    struct stat status;
    if (realpath(folder.c_str(), real) == nullptr || stat(real, &status) != 0) {
        error = folder + ": cannot be looked at: " + system_reason(errno);
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        error = folder + ": is not a folder";
        return false;
    }
    layer.folder = real;
    return true;
}

bool take_save_layer(save_layer& layer, std::string& error, bool& busy)
{
    busy = false;
    switch (take_run_lock(layer.folder + "/" + SAVES_LOCK, layer.held)) {
    case run_lock_result::held:
        break;
    case run_lock_result::busy:
        busy = true;
        error = layer.folder + ": is the save folder of another mount, which still goes on";
        return false;
    case run_lock_result::failed:
        error = layer.folder + ": its lock cannot be taken: " + system_reason(errno);
        return false;
    }
    // Only under the lock: without it, these could be the copies another mount is still writing.
    clear_work_files(layer.folder);
    return read_record(layer, error);
}

bool hidden_by_removal(const save_layer& layer, const std::string& path)
{
    if (layer.removed.empty())
        return false;
    // For "a/b/c" this looks up "a", then "a/b"; the return after the loop looks up the whole
    // path.
    for (std::size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1))
        if (layer.removed.count(path.substr(0, at)) != 0)
            return true;
    return layer.removed.count(path) != 0;
}

bool note_removed(save_layer& layer, const std::string& path)
{
    // A path already listed needs no write. Otherwise it goes into the set first, as the new text
    // is made from the set.
    if (!layer.removed.insert(path).second)
        return true;
    std::string text = std::string(SAVES_RECORD_FIRST_LINE) + "\n";
    for (const std::string& removed : layer.removed)
        text += encode_kit_word(removed) + "\n";
    std::string final_path = layer.folder + "/" + SAVES_RECORD;
    std::string work = layer.folder + "/." + SAVES_RECORD + SAVES_WORK_SUFFIX;
    int file = open(work.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The data is forced to disk before the rename, so that a crash cannot leave the record's name
    // on an empty or partial file.
    bool ok = file >= 0 && write_all(file, text.data(), text.size()) && fsync(file) == 0;
    int error = ok ? 0 : errno != 0 ? errno : EIO;
    if (file >= 0 && close(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && rename(work.c_str(), final_path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(work.c_str());
        // Memory goes back to what the old record on disk still says. errno is set last, since
        // unlink may have changed it.
        layer.removed.erase(path);
        errno = error;
    }
    return ok;
}

std::string saved_path(const save_layer& layer, const std::string& path)
{
    return path.empty() ? layer.folder : layer.folder + "/" + path;
}

bool layer_own_name(const std::string& parent, const std::string& name)
{
    // The record and lock names are reserved at the top only; in a subfolder they are ordinary
    // names.
    if (parent.empty() && (name == SAVES_RECORD || name == SAVES_LOCK))
        return true;
    return name.size() > 1 && name[0] == '.' && ends_with(name, SAVES_WORK_SUFFIX);
}
