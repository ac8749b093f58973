#include "output_staging.h"

#include "process_setup.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace {

constexpr int staging_attempts = 1000;

std::string staging_prefix(const std::filesystem::path& folder)
{
    return "." + folder.filename().string() + ".untrunker-";
}

// Eight hex digits no other user can foresee, so none can lay a file or a
// link in the staging folder's way beforehand.
std::string unforeseeable_suffix()
{
    static std::random_device device;
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(device()));
    return digits;
}

// Makes the staging folder of folder (its parents made first), exclusively:
// a name taken by anything (a folder, a file, a link) is passed over for
// another. Its path in staging. False, errno set, where none can be made.
bool make_staging_folder(const std::filesystem::path& folder, std::string& staging)
{
    std::error_code error;
    if (!folder.parent_path().empty())
        std::filesystem::create_directories(folder.parent_path(), error);
    for (int attempt = 0; attempt < staging_attempts; ++attempt) {
        std::string name = staging_prefix(folder) + std::to_string(process_number()) + "-" + unforeseeable_suffix();
        staging = (folder.parent_path() / name).string();
        if (std::filesystem::create_directory(staging, error))
            return true;
        if (error && error != std::errc::file_exists) {
            errno = error.value();
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

// The process that named a staging folder, from the digits after prefix;
// 0 where the name holds none.
int staging_process(const std::string& name, const std::string& prefix)
{
    int number = 0;
    for (std::size_t k = prefix.size(); k < name.size() && name[k] >= '0' && name[k] <= '9' && number < 100000000; ++k)
        number = number * 10 + (name[k] - '0');
    return number;
}

// The folder as the user named it, without the separators at its end
// (out/ is out); empty for one that is never staged (/, ., ..).
std::filesystem::path staged_folder(const std::string& folder)
{
    std::string trimmed = folder;
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\'))
        trimmed.pop_back();
    std::filesystem::path path(trimmed);
    std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        return {};
    return path;
}

} // namespace

bool place_output_tree(const std::string& folder, output_tree& tree)
{
    tree.root_path = folder;
    tree.final_path = folder;
    std::filesystem::path staged = staged_folder(folder);
    std::error_code error;
    if (staged.empty() || std::filesystem::symlink_status(folder, error).type() != std::filesystem::file_type::not_found)
        return true;
    std::string staging;
    if (!make_staging_folder(staged, staging))
        return false;
    tree.staging = true;
    tree.root_path = staging;
    tree.final_path = staged.string();
    return true;
}

std::vector<std::string> stopped_stagings_of(const std::string& folder)
{
    std::vector<std::string> found;
    std::filesystem::path staged = staged_folder(folder);
    if (staged.empty())
        return found;
    std::filesystem::path parent = staged.parent_path().empty() ? "." : staged.parent_path();
    std::string prefix = staging_prefix(staged);
    std::error_code error;
    for (std::filesystem::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        // One that a running extract holds is not left over.
        if (name.compare(0, prefix.size(), prefix) == 0 && it->is_directory(error) &&
            !process_runs(staging_process(name, prefix)))
            found.push_back((staged.parent_path() / name).string());
    }
    return found;
}
