// Targets through a POSIX descriptor: each VER is one pread and each CHA one
// pwrite at its offset, with no seek in between.
#include "target_file.h"

#include "dos_path.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

bool open_target_file(const std::string& path, target_file& target)
{
    if (path.empty())
        return false;
    // O_NONBLOCK: opening a FIFO or a device must not wait. The kind is then
    // checked on the descriptor itself, so no path lookup comes between the
    // check and the writes.
    int descriptor = open_dos_path(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(descriptor);
        return false;
    }
    target.descriptor = descriptor;
    return true;
}

bool target_is_open(const target_file& target)
{
    return target.descriptor >= 0;
}

bool write_target_bytes(target_file& target, std::uint64_t offset, const unsigned char* bytes,
                        std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        ssize_t written = pwrite(target.descriptor, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool read_target_bytes(target_file& target, std::uint64_t offset, unsigned char* bytes, std::size_t count,
                       std::size_t& got)
{
    got = 0;
    while (got < count) {
        ssize_t read_now = pread(target.descriptor, bytes + got, count - got, static_cast<off_t>(offset + got));
        if (read_now < 0 && errno == EINTR)
            continue;
        if (read_now < 0)
            return false;
        if (read_now == 0)
            break;
        got += static_cast<std::size_t>(read_now);
    }
    return true;
}

bool close_target_file(target_file& target)
{
    bool closed = close(target.descriptor) == 0;
    target.descriptor = -1;
    return closed;
}
