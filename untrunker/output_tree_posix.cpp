#include "output_tree.h"

#include "descriptor_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// Tries this many temporary names in one folder before giving up.
constexpr int name_attempts = 1000;
int name_counter = 0;

// Opens (making it when missing) the folder name below parent; a link or a
// file in its place is link_in_the_way.
output_result open_folder(int parent, const std::string& name, int& folder)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        folder = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder >= 0)
            return output_result::done;
        if (errno == ELOOP || errno == ENOTDIR)
            return output_result::link_in_the_way;
        if (errno != ENOENT || (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST))
            return output_result::failed;
    }
    return output_result::failed;
}

// The folder that holds path's file, opened; the caller closes it.
output_result open_file_folder(output_tree& tree, const extract_path& path, int& folder)
{
    folder = dup(tree.root);
    if (folder < 0)
        return output_result::failed;
    for (std::size_t k = 0; k + 1 < path.components.size(); ++k) {
        int next = -1;
        output_result result = open_folder(folder, path.components[k], next);
        close(folder);
        folder = next;
        if (result != output_result::done)
            return result;
    }
    return output_result::done;
}

} // namespace

bool open_output_tree(const std::string& folder, output_tree& tree)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    tree.root_path = folder;
    tree.root = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return tree.root >= 0;
}

void close_output_tree(output_tree& tree)
{
    if (tree.root >= 0)
        close(tree.root);
    tree.root = -1;
}

output_result begin_output_file(output_tree& tree, const extract_path& path, output_file& file)
{
    file = output_file();
    file.final_name = path.components.back();
    output_result result = open_file_folder(tree, path, file.folder);
    if (result != output_result::done) {
        abandon_output_file(file);
        return result;
    }
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        file.temporary_name = ".partial-" + std::to_string(getpid()) + "-" + std::to_string(name_counter++);
        file.descriptor = openat(file.folder, file.temporary_name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file.descriptor >= 0)
            return output_result::done;
        if (errno != EEXIST)
            break;
    }
    int error = errno;
    file.temporary_name.clear();
    abandon_output_file(file);
    errno = error;
    return output_result::failed;
}

bool write_output_file(output_file& file, const unsigned char* bytes, std::size_t count)
{
    return write_all(file.descriptor, bytes, count);
}

output_result finish_output_file(output_file& file, bool replace)
{
    struct stat made;
    if (file.descriptor >= 0 && fstat(file.descriptor, &made) == 0) {
        file.identity.device = static_cast<std::uint64_t>(made.st_dev);
        file.identity.inode = static_cast<std::uint64_t>(made.st_ino);
        file.identity.known = true;
    }
    // Closed first: a file whose last writes fail on close never gets its name.
    int closed = file.descriptor >= 0 ? close(file.descriptor) : 0;
    file.descriptor = -1;
    if (closed != 0) {
        int error = errno;
        abandon_output_file(file);
        errno = error;
        return output_result::failed;
    }
    const char* from = file.temporary_name.c_str();
    const char* to = file.final_name.c_str();
    // Without replace, a hard link takes the name only if it is free; where
    // the file system has no hard links, a check before the rename must do.
    int moved = -1;
    if (replace) {
        moved = renameat(file.folder, from, file.folder, to);
    } else if (linkat(file.folder, from, file.folder, to, 0) == 0) {
        moved = unlinkat(file.folder, from, 0);
    } else if (errno != EEXIST) {
        struct stat status;
        if (fstatat(file.folder, to, &status, AT_SYMLINK_NOFOLLOW) == 0)
            errno = EEXIST;
        else
            moved = renameat(file.folder, from, file.folder, to);
    }
    int error = errno;
    if (moved != 0 && error == EEXIST)
        return output_result::exists;  // the temporary file stays
    if (moved != 0) {
        abandon_output_file(file);
        errno = error;
        return output_result::failed;
    }
    file.temporary_name.clear();
    abandon_output_file(file);
    return output_result::done;
}

bool final_name_taken(const output_file& file)
{
    struct stat status;
    return fstatat(file.folder, file.final_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

file_identity identity_at_final_name(const output_file& file)
{
    file_identity identity;
    struct stat status;
    // Only a regular file can be one extract made, whatever inode it reuses.
    if (fstatat(file.folder, file.final_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
        return identity;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.inode = static_cast<std::uint64_t>(status.st_ino);
    identity.known = true;
    return identity;
}

bool output_file_equals(output_file& file, std::FILE* other)
{
    int mine = openat(file.folder, file.temporary_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (mine < 0)
        return false;
    unsigned char ours[65536];
    unsigned char theirs[sizeof ours];
    bool same = true;
    for (std::uint64_t at = 0; same;) {
        std::size_t got = 0;
        same = read_all_at(mine, at, ours, sizeof ours, got) && std::fread(theirs, 1, got, other) == got &&
               std::memcmp(ours, theirs, got) == 0;
        if (same && got < sizeof ours) {
            same = std::fgetc(other) == EOF && !std::ferror(other);
            break;
        }
        at += got;
    }
    close(mine);
    return same;
}

void abandon_output_file(output_file& file)
{
    if (file.descriptor >= 0)
        close(file.descriptor);
    file.descriptor = -1;
    if (file.folder >= 0 && !file.temporary_name.empty())
        unlinkat(file.folder, file.temporary_name.c_str(), 0);
    file.temporary_name.clear();
    if (file.folder >= 0)
        close(file.folder);
    file.folder = -1;
}

std::FILE* open_output_for_reading(output_tree& tree, const extract_path& path, const file_identity& expected)
{
    int folder = -1;
    std::FILE* stream = nullptr;
    if (open_file_folder(tree, path, folder) == output_result::done) {
        // O_NONBLOCK: a FIFO put in the file's place must not hold the run.
        int descriptor = openat(folder, path.components.back().c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat status;
        bool ours = descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                    (!expected.known || (static_cast<std::uint64_t>(status.st_dev) == expected.device &&
                                         static_cast<std::uint64_t>(status.st_ino) == expected.inode));
        if (ours && (stream = fdopen(descriptor, "rb")) != nullptr)
            descriptor = -1;
        if (descriptor >= 0)
            close(descriptor);
    }
    if (folder >= 0)
        close(folder);
    return stream;
}
