#include "replace_file.h"

#include "process_setup.h"
#include "replace_file_system.h"

#include "stat_identity.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// As many links as the kernel follows in one lookup before giving up.
constexpr int link_hop_limit = 40;

std::string folder_of(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The kernel's protected_symlinks rule, which never sees the links that are
// followed here by hand: in a sticky folder that everyone may write (/tmp),
// a link is followed only when it belongs to the user or to the folder's
// owner, so another user cannot point it at a file of ours.
bool may_follow(const std::string& link, const struct stat& link_status)
{
    std::string folder = folder_of(link);
    struct stat folder_status;
    if (stat(folder.empty() ? "." : folder.c_str(), &folder_status) != 0)
        return false;
    bool shared = (folder_status.st_mode & S_ISVTX) != 0 && (folder_status.st_mode & S_IWOTH) != 0;
    return !shared || link_status.st_uid == geteuid() || link_status.st_uid == folder_status.st_uid;
}

// The file that path names once every symbolic link is followed; the path
// itself when it does not exist. False when the links go round (ELOOP) or
// one may not be followed (EACCES).
bool follow_links(std::string path, std::string& target)
{
    for (int hop = 0; hop < link_hop_limit; ++hop) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            target = path;
            return true;
        }
        if (!may_follow(path, status)) {
            errno = EACCES;
            return false;
        }
        std::vector<char> link(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1);
        ssize_t length = readlink(path.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<std::size_t>(length) >= link.size()) {
            target = path;  // changed under us: the open below decides
            return true;
        }
        std::string destination(link.data(), static_cast<std::size_t>(length));
        std::string folder = folder_of(path);
        if (destination[0] != '/' && !folder.empty())
            destination = (folder == "/" ? folder : folder + "/") + destination;
        path = destination;
    }
    errno = ELOOP;
    return false;
}

mode_t new_file_mode()
{
#ifdef __EMSCRIPTEN__
    // The web page's files live in its own memory, where umask reads back
    // as a mask of every bit, and a file made with none could not be read.
    return 0666;
#else
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
#endif
}

std::int64_t nanoseconds(const struct timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

file_stamp stamp_from_status(const struct stat& status)
{
    file_stamp stamp;
    stamp.exists = true;
    stamp.identity = identity_from_status(status);
    stamp.size = static_cast<std::uint64_t>(status.st_size);
    stamp.modified = nanoseconds(status.st_mtim);
    stamp.changed = nanoseconds(status.st_ctim);
    return stamp;
}

} // namespace

file_stamp stamp_of_path(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return file_stamp();
    return stamp_from_status(status);
}

file_stamp stamp_of_stream(std::FILE* stream, const std::string&)
{
    struct stat status;
    if (stream == nullptr || fstat(fileno(stream), &status) != 0)
        return file_stamp();
    return stamp_from_status(status);
}

replacement_start begin_replacement(const std::string& path, file_replacement& replacement)
{
    replacement = file_replacement();
    if (!follow_links(path, replacement.final_path))
        return replacement_start::failed;
    struct stat status;
    mode_t mode = 0;
    if (stat(replacement.final_path.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode))
            return replacement_start::not_regular;
        // Renaming over a file needs only the folder's permission; a file
        // the user could not open for writing is not replaced either.
        if (faccessat(AT_FDCWD, replacement.final_path.c_str(), W_OK, AT_EACCESS) != 0)
            return replacement_start::failed;
        mode = status.st_mode & 07777;
    } else if (errno == ENOENT) {
        mode = new_file_mode();
    } else {
        return replacement_start::failed;
    }
    std::string folder = folder_of(replacement.final_path);
    std::string name = (folder.empty() ? "" : folder == "/" ? "/" : folder + "/") + ".partial-XXXXXX";
    int descriptor = mkstemp(&name[0]);
    if (descriptor < 0)
        return replacement_start::failed;
    replacement.temporary_path = name;
    replacement.descriptor = descriptor;
    remove_on_signal(name.c_str());
    if (fcntl(descriptor, F_SETFD, FD_CLOEXEC) != 0 || fchmod(descriptor, mode) != 0) {
        int error = errno;
        abandon_replacement(replacement);
        errno = error;
        return replacement_start::failed;
    }
    return replacement_start::started;
}

// The file there is locked with flock: the descriptor held (or -1) is
// closed after the rename, which releases the lock.
bool unchanged_under_lock(const file_replacement& replacement, int& held)
{
    held = open(replacement.final_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (held < 0) {
        if (errno == ENOENT)
            return !replacement.expected.exists;
        return same_stamp(stamp_of_path(replacement.final_path), replacement.expected);
    }
    // Where the file system has no such locks, the stamps alone decide.
    while (flock(held, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat status;
    if (fstat(held, &status) != 0 || status.st_nlink == 0)
        return false;
    // The file locked is still the one the path names: another run may
    // have renamed its own over it while this one waited for the lock.
    file_stamp locked = stamp_from_status(status);
    return same_stamp(locked, replacement.expected) && same_stamp(stamp_of_path(replacement.final_path), locked);
}

void release_replaced_lock(int held)
{
    if (held >= 0)
        close(held);
}

std::FILE* stream_on_descriptor(int descriptor)
{
    return fdopen(descriptor, "wb");
}

void close_descriptor(int descriptor)
{
    close(descriptor);
}

void remove_file_named(const std::string& path)
{
    unlink(path.c_str());
}

bool rename_over(const std::string& from, const std::string& to)
{
    return rename(from.c_str(), to.c_str()) == 0;
}

bool flush_file_named(const std::string& path)
{
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return false;
    bool flushed = fsync(descriptor) == 0;
    int error = errno;
    close(descriptor);
    errno = error;
    return flushed;
}

bool copy_permission_bits(const std::string& from, const std::string& to)
{
    struct stat status;
    return stat(from.c_str(), &status) == 0 && chmod(to.c_str(), status.st_mode & 07777) == 0;
}

bool rename_file(const std::string& from, const std::string& to)
{
    return rename(from.c_str(), to.c_str()) == 0;
}

bool remove_file(const std::string& path)
{
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool may_write_file(const std::string& path)
{
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}
