/*
 * Walks a tree depth first and collects its entries in one flat, sorted list. The recursion shares
 * one entries vector and one error string, and the first failure ends the whole walk. After a
 * failure, entries may hold part of the tree and must not be used as a listing.
 */
#include "folder_listing.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool cannot_read(const fs::path& path, const std::error_code& code, std::string& error)
{
    error = path.string() + ": cannot be read: " + code.message();
    return false;
}

bool list_below(const fs::path& root, const fs::path& folder, std::vector<listed_entry>& entries, std::string& error)
{
    std::error_code code;
    fs::directory_iterator item(folder, code);
    if (code)
        return cannot_read(folder, code, error);
    for (fs::directory_iterator end; item != end; item.increment(code)) {
        const fs::path& path = item->path();
        // symlink_status describes the link itself; status would follow it, and a link to a parent
        // folder could then send the walk round in a loop.
        fs::file_status status = item->symlink_status(code);
        if (code)
            return cannot_read(path, code, error);
        listed_entry entry;
        entry.path = path.lexically_relative(root).generic_string();
        if (fs::is_symlink(status)) {
            entry.kind = entry_kind::link;
            entry.link_target = fs::read_symlink(path, code).string();
            if (code)
                return cannot_read(path, code, error);
        } else if (fs::is_directory(status)) {
            if (!list_below(root, path, entries, error))
                return false;
            // A folder adds what lies below it but no entry of its own, so an empty folder leaves
            // no trace in the list.
            continue;
        } else if (!fs::is_regular_file(status)) {
            entry.kind = entry_kind::other;
        }
        entries.push_back(entry);
    }
    // A failed increment turns item into the end iterator, so the loop ends as if the folder were
    // finished. Only code tells the difference.
    if (code)
        return cannot_read(folder, code, error);
    return true;
}

} // namespace

bool list_folder(const fs::path& folder, std::vector<listed_entry>& entries, std::string& error)
{
    entries.clear();
    if (!list_below(folder, folder, entries, error))
        return false;
    // Directory order is unspecified, so the whole list is sorted at the end. Sorting full paths
    // differs from sorting folder by folder: a-b/x comes before a/x, since "-" is below "/".
    std::sort(entries.begin(), entries.end(),
              [](const listed_entry& a, const listed_entry& b) { return a.path < b.path; });
    return true;
}
