/*
 * Opens, measures, locks and identifies files on POSIX through descriptors, handing opened ones on
 * as stdio streams. An opened file's kind, size and identity come from one fstat on its
 * descriptor, so they describe the file that was opened even if its path is renamed meanwhile.
 * Identities taken by path are device and inode pairs too, so they compare with that of an open
 * stream.
 */
#include "regular_file.h"

#include "dos_path.h"
#include "stat_identity.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

regular_file open_regular_file(const std::string& path, file_access access, path_lookup lookup)
{
    regular_file opened;
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer; it is
    // refused below. O_NOCTTY: a terminal never becomes ours.
    int flags = (access == file_access::read ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int descriptor = lookup == path_lookup::dos ? open_dos_path(path, flags) : open(path.c_str(), flags);
    if (descriptor < 0) {
        // A folder opened for writing says EISDIR: it is no regular file.
        opened.not_regular = errno == EISDIR;
        opened.error = errno;
        return opened;
    }
    struct stat status;
    bool measured = fstat(descriptor, &status) == 0;
    opened.not_regular = measured && !S_ISREG(status.st_mode);
    // O_NONBLOCK was wanted for the open alone, so it is taken off before the stream is made. The
    // order of the tests keeps fcntl away from anything that is not a regular file.
    if (!measured || opened.not_regular ||
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
        opened.error = errno;
        close(descriptor);
        return opened;
    }
    // Once this succeeds the stream owns the descriptor, and fclose closes both; after a failure
    // the descriptor is still ours to close.
    opened.stream = fdopen(descriptor, access == file_access::read ? "rb" : "r+b");
    if (opened.stream == nullptr) {
        opened.error = errno;
        close(descriptor);
        return opened;
    }
    opened.size = static_cast<std::uint64_t>(status.st_size);
    opened.identity = identity_from_status(status);
    return opened;
}

bool lock_for_writing(int descriptor)
{
    while (flock(descriptor, LOCK_EX) != 0)
        if (errno != EINTR)
            return true;  // a file system without locks: the identity checks alone decide
    struct stat status;
    // A link count of 0 means the file was removed or renamed over while this call waited, so
    // anything written to it would be lost. The descriptor stays open, and locked, for the caller
    // to close.
    return fstat(descriptor, &status) == 0 && status.st_nlink > 0;
}

std::int64_t current_file_size(std::FILE* stream)
{
    struct stat status;
    if (fstat(fileno(stream), &status) != 0)
        return -1;
    return static_cast<std::int64_t>(status.st_size);
}

file_identity identity_of_path(const std::string& path)
{
    struct stat status;
    // lstat does not follow a final symbolic link, so a link yields its own identity, while
    // identity_of_target yields that of the file it leads to.
    if (lstat(path.c_str(), &status) != 0)
        return file_identity();
    return identity_from_status(status);
}

std::FILE* create_new_file(const std::string& path)
{
    // O_EXCL refuses a name already taken, even by a dangling link, so no existing file is opened.
    int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return nullptr;
    std::FILE* stream = fdopen(descriptor, "w+b");
    if (stream == nullptr)
        close(descriptor);
    return stream;
}

file_identity identity_of_target(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return file_identity();
    return identity_from_status(status);
}
