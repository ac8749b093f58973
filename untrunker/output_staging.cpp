#include "output_staging.h"

#include "process_setup.h"

#include <cerrno>
#include <system_error>

namespace {

constexpr int staging_attempts = 1000;

std::string staging_prefix(const std::filesystem::path& folder)
{
    return "." + folder.filename().string() + ".untrunker-";
}

} // namespace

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

bool make_staging_folder(const std::filesystem::path& folder, std::string& staging)
{
    std::error_code error;
    if (!folder.parent_path().empty())
        std::filesystem::create_directories(folder.parent_path(), error);
    for (int attempt = 0; attempt < staging_attempts; ++attempt) {
        std::string name = staging_prefix(folder) + std::to_string(process_number()) +
                           (attempt > 0 ? "-" + std::to_string(attempt) : "");
        staging = (folder.parent_path() / name).string();
        if (std::filesystem::create_directory(staging, error))
            return true;
        if (error) {
            errno = error.value();
            return false;
        }
    }
    errno = EEXIST;
    return false;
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
        if (name.compare(0, prefix.size(), prefix) == 0)
            found.push_back((staged.parent_path() / name).string());
    }
    return found;
}
