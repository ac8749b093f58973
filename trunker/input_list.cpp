#include "input_list.h"

#include "build_script_writer.h"
#include "folder_listing.h"
#include "package_format.h"
#include "path_pattern.h"
#include "printable.h"
#include "regular_file.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

struct listing_run {
    bool dos_names = false;
    const std::vector<std::string>* excludes = nullptr;
    file_identity package;  // not known when there is no package yet
    input_listing listing;
    // Folders entered, by identity, with the path they were stored under:
    // each is entered once, so links that lead to one folder by many paths
    // cannot multiply the walk.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> entered;
    std::size_t files_met = 0;
    bool over_limit = false;  // more files than a package holds: the walk stops
};

// Counts a file met; false once there are more than a package can hold.
bool count_file(listing_run& run)
{
    if (++run.files_met > DECLARED_COUNT_LIMIT)
        run.over_limit = true;
    return !run.over_limit;
}

// Records a folder the walk enters; the path it was entered by before,
// when it was.
const std::string* enter_folder(listing_run& run, const file_identity& identity, const std::string& path)
{
    if (!identity.known)
        return nullptr;
    auto [at, added] = run.entered.emplace(std::make_pair(identity.device, identity.inode), path);
    return added ? nullptr : &at->second;
}

void refuse(listing_run& run, const std::string& path, const std::string& why,
            refusal_kind kind = refusal_kind::file)
{
    run.listing.refusals.push_back({path + ": " + why, kind});
}

std::string stored_name(listing_run& run, std::string name)
{
    std::size_t root = name.find_first_not_of('/');
    if (root != 0 && root != std::string::npos) {
        name.erase(0, root);
        run.listing.root_taken_off = true;
    }
    if (run.dos_names)
        std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

bool is_the_package(const listing_run& run, const std::string& path)
{
    return same_file(identity_of_target(path), run.package);
}

// The name a regular file gets, checked as the script line it becomes;
// false (and refused) when no script line can carry it.
bool storable(listing_run& run, const std::string& path, std::string& name)
{
    if (path.find('\\') != std::string::npos) {
        refuse(run, path, run.dos_names ? "holds a \\, which --dos-names would make a folder separator"
                                        : "holds a \\, which extract takes for a folder separator");
        return false;
    }
    name = stored_name(run, path);
    if (const char* problem = entry_line_problem(name, "", "", false)) {
        refuse(run, path, std::string("the name ") + problem);
        return false;
    }
    return true;
}

void add_file(listing_run& run, const std::string& path)
{
    std::string name;
    if (storable(run, path, name)) {
        run.listing.names.push_back(name);
        run.listing.paths.push_back(path);
    }
}

// What a path names, links followed: a file, a folder, or a refusal.
enum class input_kind { file, folder, refused };

input_kind kind_of(listing_run& run, const fs::path& path, const std::string& shown)
{
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) {
        bool link = fs::is_symlink(fs::symlink_status(path, error));
        refuse(run, shown, link ? "is a link to nothing" : "no such file or folder",
               link ? refusal_kind::link_to_nothing : refusal_kind::missing);
        return input_kind::refused;
    }
    if (fs::is_regular_file(status))
        return input_kind::file;
    if (fs::is_directory(status))
        return input_kind::folder;
    refuse(run, shown, "is not a regular file (a device, a FIFO or a socket), and no entry can hold it",
           refusal_kind::not_regular);
    return input_kind::refused;
}

std::string joined(const std::string& folder, const std::string& below)
{
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\')
        return folder + below;
    return folder + "/" + below;
}

// Every file below folder (identity: what it is, links followed), through
// links to files and to folders alike. A link back into a folder on the
// way would never end, and a link to a folder entered already would store
// it again under every path that leads there: both are refused.
void collect_folder(listing_run& run, const std::string& folder, const file_identity& identity,
                    std::vector<file_identity>& on_the_way, std::vector<std::string>& files)
{
    std::vector<listed_entry> entries;
    std::string error;
    if (!list_folder(folder, entries, error)) {
        run.listing.failures.push_back(error);  // it names the path that cannot be read
        return;
    }
    on_the_way.push_back(identity);
    for (const listed_entry& entry : entries) {
        if (run.over_limit)
            break;
        std::string name = joined(folder, entry.path);
        if (excluded_by(*run.excludes, name))
            continue;
        fs::path path = fs::path(folder) / entry.path;
        input_kind kind = entry.kind == entry_kind::file ? input_kind::file : kind_of(run, path, name);
        if (kind == input_kind::folder) {
            file_identity target = identity_of_target(name);
            bool loops = false;
            for (const file_identity& above : on_the_way)
                loops = loops || same_file(above, target);
            const std::string* stored = loops ? nullptr : enter_folder(run, target, name);
            if (loops)
                refuse(run, name, "is a link back into a folder it lies in, and would never end",
                       refusal_kind::link_to_folder);
            else if (stored != nullptr)
                refuse(run, name, "is a link to a folder stored already, as " + *stored, refusal_kind::link_to_folder);
            else
                collect_folder(run, name, target, on_the_way, files);
        } else if (kind == input_kind::file && is_the_package(run, name)) {
            run.listing.left_out.push_back(name);
        } else if (kind == input_kind::file && count_file(run)) {
            files.push_back(name);
        }
    }
    on_the_way.pop_back();
}

void add_folder(listing_run& run, const std::string& folder)
{
    std::vector<file_identity> on_the_way;
    std::vector<std::string> files;
    file_identity identity = identity_of_target(folder);
    enter_folder(run, identity, folder);
    collect_folder(run, folder, identity, on_the_way, files);
    // In byte order of their paths, those through links among the others.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files)
        add_file(run, file);
}

} // namespace

std::string refusals_by_kind(const std::vector<input_refusal>& refusals)
{
    struct noun {
        refusal_kind kind;
        const char* one;
        const char* many;
    };
    static const noun nouns[] = {
        {refusal_kind::file, "file", "files"},
        {refusal_kind::link_to_folder, "link to a folder", "links to folders"},
        {refusal_kind::link_to_nothing, "link to nothing", "links to nothing"},
        {refusal_kind::not_regular, "special file", "special files"},  // devices, FIFOs, sockets
        {refusal_kind::missing, "missing path", "missing paths"},
        {refusal_kind::link, "link", "links"},
    };
    std::vector<std::string> parts;
    for (const noun& kind : nouns) {
        std::size_t count = static_cast<std::size_t>(
            std::count_if(refusals.begin(), refusals.end(), [&](const input_refusal& r) { return r.kind == kind.kind; }));
        if (count > 0)
            parts.push_back(counted(count, kind.one, kind.many));
    }
    std::string text;
    for (std::size_t k = 0; k < parts.size(); ++k)
        text += (k == 0 ? "" : k + 1 == parts.size() ? " and " : ", ") + parts[k];
    return text;
}

input_listing list_inputs(const std::vector<std::string>& paths, const input_options& options,
                          const std::string& package)
{
    listing_run run;
    run.dos_names = options.dos_names;
    run.excludes = &options.excludes;
    run.package = identity_of_target(package);
    for (const std::string& path : paths) {
        if (run.over_limit)
            break;
        if (excluded_by(options.excludes, path))
            continue;
        input_kind kind = kind_of(run, path, path);
        if (kind == input_kind::file && count_file(run))
            add_file(run, path);
        else if (kind == input_kind::folder)
            add_folder(run, path);
    }
    if (run.over_limit)
        run.listing.failures.push_back("more than 65535 files: a package holds 65535 entries at most");
    return run.listing;
}
