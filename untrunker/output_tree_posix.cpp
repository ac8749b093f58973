#include "output_tree.h"

#include "descriptor_io.h"
#include "output_staging.h"
#include "stat_identity.h"

#include <cerrno>
#include <cstdio>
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

int process_id()
{
    static const int id = getpid();
    return id;
}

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

// The path of the folder that holds path's file, below the root.
std::string folder_key(const extract_path& path)
{
    std::size_t length = path.joined.size() - path.components.back().size();
    return path.joined.substr(0, length > 0 ? length - 1 : 0);
}

// The folder that holds path's file, opened afresh; the caller closes it.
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

// The folder of path's file, the tree's: the one kept open when the last
// file went there too.
output_result tree_folder(output_tree& tree, const extract_path& path, int& folder)
{
    std::string key = folder_key(path);
    if (tree.folder < 0 || key != tree.folder_key) {
        int opened = -1;
        output_result result = open_file_folder(tree, path, opened);
        if (result != output_result::done)
            return result;
        if (tree.folder >= 0)
            close(tree.folder);
        tree.folder = opened;
        tree.folder_key = key;
    }
    folder = tree.folder;
    return output_result::done;
}

// The file with no name yet: O_TMPFILE, where the file system has it.
bool make_unnamed_file(output_tree& tree, output_file& file)
{
#ifdef O_TMPFILE
    if (!tree.unnamed_files)
        return false;
    file.descriptor = openat(file.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (file.descriptor >= 0) {
        file.unnamed = true;
        return true;
    }
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT)
        tree.unnamed_files = false;  // this file system makes none: named files from now on
    return false;
#else
    (void)tree;
    (void)file;
    return false;
#endif
}

// A file under a temporary name of its own, made exclusively.
output_result make_named_file(output_file& file)
{
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        file.temporary_name = ".partial-" + std::to_string(process_id()) + "-" + std::to_string(name_counter++);
        file.descriptor = openat(file.folder, file.temporary_name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file.descriptor >= 0)
            return output_result::done;
        if (errno != EEXIST)
            break;
    }
    file.temporary_name.clear();
    return output_result::failed;
}

// Gives the unnamed file a name in its folder, through /proc, which links
// an open descriptor without the privilege that AT_EMPTY_PATH needs.
int link_unnamed(const output_file& file, const std::string& name)
{
#ifdef AT_EMPTY_PATH
    // The descriptor itself, where the user may (CAP_DAC_READ_SEARCH): no
    // path to look up. Asked once; the answer holds for the run.
    static bool empty_path_allowed = true;
    if (empty_path_allowed) {
        if (linkat(file.descriptor, "", file.folder, name.c_str(), AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOENT && errno != EPERM)
            return -1;
        empty_path_allowed = false;
    }
#endif
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", file.descriptor);
    return linkat(AT_FDCWD, self, file.folder, name.c_str(), AT_SYMLINK_FOLLOW);
}

void learn_identity(output_file& file)
{
    struct stat made;
    if (file.descriptor >= 0 && fstat(file.descriptor, &made) == 0)
        file.identity = identity_from_status(made);
}

output_result fail_with(output_file& file, int error)
{
    abandon_output_file(file);
    errno = error;
    return output_result::failed;
}

// In a staging folder, which no one else writes to, a file is made under
// its final name at once, exclusively; a name taken already (two entries
// of one path) goes the usual way.
bool make_direct_file(const output_tree& tree, output_file& file)
{
    if (!tree.staging)
        return false;
    file.descriptor = openat(file.folder, file.final_name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    file.direct = file.descriptor >= 0;
    return file.direct;
}

output_result finish_direct(output_file& file)
{
    int closed = close(file.descriptor);
    file.descriptor = -1;
    file.direct = false;
    if (closed != 0) {
        int error = errno;
        unlinkat(file.folder, file.final_name.c_str(), 0);  // never a name for a file not whole
        return fail_with(file, error);
    }
    return output_result::done;
}

// An unnamed file: linked to its name at once where that is free; to
// replace a file, linked under a temporary name first and renamed over it,
// so the old file stays until the new one is closed whole.
output_result finish_unnamed(output_file& file, bool replace)
{
    if (!replace) {
        if (link_unnamed(file, file.final_name) != 0)
            return errno == EEXIST ? output_result::exists : fail_with(file, errno);
        int closed = close(file.descriptor);
        file.descriptor = -1;
        if (closed != 0) {
            int error = errno;
            unlinkat(file.folder, file.final_name.c_str(), 0);  // never a name for a file not whole
            return fail_with(file, error);
        }
        return output_result::done;
    }
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        file.temporary_name = ".partial-" + std::to_string(process_id()) + "-" + std::to_string(name_counter++);
        if (link_unnamed(file, file.temporary_name) == 0)
            break;
        int error = errno;
        file.temporary_name.clear();
        if (error != EEXIST)
            return fail_with(file, error);
    }
    if (file.temporary_name.empty())
        return fail_with(file, EEXIST);
    file.unnamed = false;
    int closed = close(file.descriptor);
    file.descriptor = -1;
    if (closed != 0 || renameat(file.folder, file.temporary_name.c_str(), file.folder, file.final_name.c_str()) != 0)
        return fail_with(file, errno);
    file.temporary_name.clear();
    return output_result::done;
}

output_result finish_named(output_file& file, bool replace)
{
    // Closed first: a file whose last writes fail on close never gets its name.
    int closed = file.descriptor >= 0 ? close(file.descriptor) : 0;
    file.descriptor = -1;
    if (closed != 0)
        return fail_with(file, errno);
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
    if (moved != 0)
        return fail_with(file, error);
    file.temporary_name.clear();
    abandon_output_file(file);
    return output_result::done;
}

// Compares what descriptor holds from offset 0 on with other from its position on.
bool descriptor_equals(int descriptor, std::FILE* other)
{
    unsigned char ours[65536];
    unsigned char theirs[sizeof ours];
    for (std::uint64_t at = 0;;) {
        std::size_t got = 0;
        if (!read_all_at(descriptor, at, ours, sizeof ours, got) || std::fread(theirs, 1, got, other) != got ||
            std::memcmp(ours, theirs, got) != 0)
            return false;
        if (got < sizeof ours)
            return std::fgetc(other) == EOF && !std::ferror(other);
        at += got;
    }
}

} // namespace

bool open_output_tree(const std::string& folder, output_tree& tree)
{
    if (!place_output_tree(folder, tree))
        return false;
    std::error_code error;
    std::filesystem::create_directories(tree.root_path, error);
    tree.root = open(tree.root_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Unnamed files are named through /proc; without it, named files only.
    tree.unnamed_files = access("/proc/self/fd", X_OK) == 0;
    return tree.root >= 0;
}

void close_output_tree(output_tree& tree)
{
    if (tree.folder >= 0)
        close(tree.folder);
    tree.folder = -1;
    if (tree.root >= 0)
        close(tree.root);
    tree.root = -1;
}

bool publish_output_tree(output_tree& tree)
{
    close_output_tree(tree);
    if (!tree.staging)
        return true;
    const char* from = tree.root_path.c_str();
    const char* to = tree.final_path.c_str();
    // Never over what took the name meanwhile, an empty folder included.
    int moved = renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
        struct stat status;
        if (lstat(to, &status) == 0)
            errno = EEXIST;
        else
            moved = rename(from, to);
    }
    if (moved != 0)
        return false;
    tree.staging = false;
    tree.root_path = tree.final_path;
    return true;
}

void discard_output_tree(output_tree& tree)
{
    close_output_tree(tree);
    if (!tree.staging)
        return;
    std::error_code error;
    std::filesystem::remove_all(tree.root_path, error);
    tree.staging = false;
}

output_result begin_output_file(output_tree& tree, const extract_path& path, output_file& file)
{
    file = output_file();
    file.final_name = path.components.back();
    output_result result = tree_folder(tree, path, file.folder);
    if (result != output_result::done)
        return result;
    if (make_direct_file(tree, file) || make_unnamed_file(tree, file) || make_named_file(file) == output_result::done)
        return output_result::done;
    return fail_with(file, errno);
}

bool write_output_file(output_file& file, const unsigned char* bytes, std::size_t count)
{
    return write_all(file.descriptor, bytes, count);
}

bool write_output_spans(output_file& file, const byte_span* spans, std::size_t count)
{
    return write_all_spans(file.descriptor, spans, count);
}

output_result finish_output_file(output_file& file, bool replace)
{
    learn_identity(file);
    if (file.direct)
        return finish_direct(file);
    return file.unnamed ? finish_unnamed(file, replace) : finish_named(file, replace);
}

bool final_name_taken(const output_file& file)
{
    if (file.direct)
        return false;  // the file itself has the name, which was free
    struct stat status;
    return fstatat(file.folder, file.final_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

file_identity identity_at_final_name(const output_file& file)
{
    struct stat status;
    // Only a regular file can be one extract made, whatever inode it reuses.
    if (fstatat(file.folder, file.final_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
        return file_identity();
    return identity_from_status(status);
}

bool output_file_equals(output_file& file, std::FILE* other)
{
    if (file.unnamed)
        return descriptor_equals(file.descriptor, other);
    int mine = openat(file.folder, file.temporary_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (mine < 0)
        return false;
    bool same = descriptor_equals(mine, other);
    close(mine);
    return same;
}

void abandon_output_file(output_file& file)
{
    if (file.descriptor >= 0)
        close(file.descriptor);  // an unnamed file goes with it
    file.descriptor = -1;
    if (file.direct && file.folder >= 0)
        unlinkat(file.folder, file.final_name.c_str(), 0);
    file.direct = false;
    if (file.folder >= 0 && !file.temporary_name.empty())
        unlinkat(file.folder, file.temporary_name.c_str(), 0);
    file.temporary_name.clear();
    file.folder = -1;  // the tree's, closed with it
}

std::FILE* open_output_for_reading(output_tree& tree, const extract_path& path, const file_identity& expected)
{
    int folder = -1;
    std::FILE* stream = nullptr;
    if (tree_folder(tree, path, folder) == output_result::done) {
        // O_NONBLOCK: a FIFO put in the file's place must not hold the run.
        int descriptor = openat(folder, path.components.back().c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat status;
        bool ours = descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                    (!expected.known || same_file(identity_from_status(status), expected));
        if (ours && (stream = fdopen(descriptor, "rb")) != nullptr)
            descriptor = -1;
        if (descriptor >= 0)
            close(descriptor);
    }
    return stream;
}
