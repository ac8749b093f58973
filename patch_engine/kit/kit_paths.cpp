#include "kit_paths.h"

#include "ascii_case.h"
#include "dos_path.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

bool something_at(const std::string& path)
{
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error;
}

namespace {

// The path with its last part as the folder spells it, where the system
// found it in another letter case (Windows does): a file renamed aside and
// back keeps its own name, not the kit's.
std::string as_stored(const std::string& path)
{
#ifdef _WIN32
    std::filesystem::path given(path);
    std::string name = given.filename().string();
    std::error_code error;
    std::filesystem::path folder = given.has_parent_path() ? given.parent_path() : std::filesystem::path(".");
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string stored = entry.path().filename().string();
        if (stored == name)
            return path;
        if (dos_folded(stored) == dos_folded(name))
            return (given.has_parent_path() ? given.parent_path() / stored : std::filesystem::path(stored)).string();
    }
#endif
    return path;
}

} // namespace

std::string find_in_folder(const std::string& path)
{
    if (something_at(path))
        return as_stored(path);
    std::string found = find_dos_path(path);
    if (!found.empty())
        return found;
    std::string fresh = dos_path_for_new_file(path);
    return fresh.empty() ? path : fresh;
}

const char* folder_on_the_way_problem(const std::string& path)
{
    for (std::size_t end = path.find_first_of("/\\"); end != std::string::npos;
         end = path.find_first_of("/\\", end + 1)) {
        std::error_code error;
        auto kind = std::filesystem::symlink_status(path.substr(0, end), error).type();
        if (kind == std::filesystem::file_type::symlink)
            return "is not changed: a folder on its way is a symbolic link";
        if (kind != std::filesystem::file_type::not_found && kind != std::filesystem::file_type::directory)
            return "is not changed: a folder on its way is not a folder";
    }
    return nullptr;
}

const char* work_name_suffix(const std::string& path)
{
    std::string folded = dos_folded(path);
    for (const char* suffix : {KIT_NEW_SUFFIX, KIT_OLD_SUFFIX, KIT_NEXT_SUFFIX}) {
        std::size_t length = std::strlen(suffix);
        if (folded.size() >= length && folded.compare(folded.size() - length, length, dos_folded(suffix)) == 0)
            return suffix;
    }
    return nullptr;
}
