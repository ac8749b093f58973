#include "kit_paths.h"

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

std::string find_in_folder(const std::string& path)
{
    if (something_at(path))
        return path;
    std::string found = find_dos_path(path);
    if (!found.empty())
        return found;
    std::string fresh = dos_path_for_new_file(path);
    return fresh.empty() ? path : fresh;
}

std::string folded_path(const std::string& path)
{
    std::string key = path;
    for (char& c : key)
        c = c == '\\' ? '/' : c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return key;
}

std::string errno_text()
{
    return std::strerror(errno != 0 ? errno : EIO);
}
