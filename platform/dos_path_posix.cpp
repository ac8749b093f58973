#include "dos_path.h"

#include "ascii_case.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <unordered_map>
#include <sys/stat.h>
#include <vector>

namespace {

bool same_name_but_case(const char* entry, const std::string& name)
{
    std::size_t k = 0;
    for (; entry[k] != '\0' && k < name.size(); ++k)
        if (ascii_lower(entry[k]) != ascii_lower(name[k]))
            return false;
    // Both names must end together, or MAP would match MAPS.
    return entry[k] == '\0' && k == name.size();
}

// "" stands for the current folder.
std::string join(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Runs of separators and a trailing one yield no empty components: A\\B/ gives A and B. A leading
// separator is lost as well, which is why start_folder looks at the path itself.
std::vector<std::string> components_of(const std::string& path)
{
    std::vector<std::string> components;
    std::string component;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!component.empty())
                components.push_back(component);
            component.clear();
        } else {
            component += c;
        }
    }
    if (!component.empty())
        components.push_back(component);
    return components;
}

// While a dos_lookup_scope lives: each folder's entries by their folded
// names, each with the one entry it matches ("" where several do).
int scopes_open = 0;
std::map<std::string, std::unordered_map<std::string, std::string>> listed_folders;

const std::unordered_map<std::string, std::string>* listing_of(const std::string& folder)
{
    auto found = listed_folders.find(folder);
    if (found != listed_folders.end())
        return &found->second;
    DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr)
        return nullptr;
    std::unordered_map<std::string, std::string>& names = listed_folders[folder];
    while (dirent* entry = readdir(listing)) {
        auto [at, added] = names.emplace(dos_folded(entry->d_name), entry->d_name);
        if (!added)
            at->second.clear();  // two entries match it: never a guess
    }
    closedir(listing);
    return &names;
}

// The one entry of folder whose name is name but for case; "" for none or many.
std::string unique_case_match(const std::string& folder, const std::string& name)
{
    if (scopes_open > 0) {
        const std::unordered_map<std::string, std::string>* names = listing_of(folder);
        if (names == nullptr)
            return "";
        auto found = names->find(dos_folded(name));
        return found == names->end() ? "" : found->second;
    }
    DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr)
        return "";
    std::string match;
    int matches = 0;
    while (dirent* entry = readdir(listing)) {
        if (same_name_but_case(entry->d_name, name) && ++matches == 1)
            match = entry->d_name;
    }
    closedir(listing);
    return matches == 1 ? match : "";
}

bool exists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// Walks the components from folder on; "" when one cannot be found.
std::string resolve_from(std::string folder, const std::vector<std::string>& components)
{
    for (const std::string& component : components) {
        std::string exact = join(folder, component);
        // An exact name wins over others that differ by case. "." and ".." stay in the path for
        // the system to resolve, so ".." after a symbolic link means what it means to open.
        if (component == "." || component == ".." || exists(exact)) {
            folder = exact;
            continue;
        }
        std::string match = unique_case_match(folder, component);
        if (match.empty())
            return "";
        // For DATA\LEVEL1.MAP, folder goes from "" to data and then to data/level1.map. A chosen
        // folder is not reconsidered: where DATA and data both exist, only DATA is searched.
        folder = join(folder, match);
    }
    return folder;
}

std::string start_folder(const std::string& path)
{
    return !path.empty() && (path[0] == '/' || path[0] == '\\') ? "/" : "";
}

} // namespace

dos_lookup_scope::dos_lookup_scope()
{
    ++scopes_open;
}

dos_lookup_scope::~dos_lookup_scope()
{
    if (--scopes_open == 0)
        listed_folders.clear();
}

std::string find_dos_path(const std::string& path)
{
    std::vector<std::string> components = components_of(path);
    if (components.empty() || begins_with_drive_letter(path))
        return "";
    return resolve_from(start_folder(path), components);
}

std::string dos_path_for_new_file(const std::string& path)
{
    std::vector<std::string> components = components_of(path);
    if (components.empty() || begins_with_drive_letter(path) || path.back() == '/' || path.back() == '\\')
        return "";
    std::string name = components.back();
    components.pop_back();
    std::string start = start_folder(path);
    std::string folder = components.empty() ? start : resolve_from(start, components);
    struct stat status;
    bool is_folder = folder.empty() || (stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
    if ((folder.empty() && !components.empty()) || !is_folder)
        return "";
    return join(folder, name);
}

int open_dos_path(const std::string& path, int flags)
{
    int descriptor = open(path.c_str(), flags);
    if (descriptor >= 0 || !nothing_found(errno))
        return descriptor;
    std::string found = find_dos_path(path);
    // A result equal to path was already tried, so it is not opened again.
    if (found.empty() || found == path) {
        errno = ENOENT;
        return -1;
    }
    return open(found.c_str(), flags);
}
