// Targets through a POSIX descriptor, mapped into memory: a VER or CHA
// inside the file as it was opened is a copy to or from the mapping, so a
// change costs no system call. Bytes past that end go through pread and
// pwrite, which lengthen the file as before. Should the mapping fault (the
// file shortened from outside, a hole a full disk cannot fill), the mapping
// is dropped and the same work is done by pread and pwrite, which report
// what went wrong as an error, exactly as without the mapping.
#include "target_file.h"

#include "descriptor_io.h"
#include "dos_path.h"
#include "guarded_copy.h"
#include "regular_file.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

void map_target(target_file& target, std::uint64_t size)
{
    if (size == 0 || size > SIZE_MAX)
        return;
    void* mapping = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED,
                         target.descriptor, 0);
    if (mapping == MAP_FAILED)
        return;  // pread and pwrite do it all
    target.mapping = static_cast<unsigned char*>(mapping);
    target.mapped_size = size;
}

void drop_mapping(target_file& target)
{
    if (target.mapping != nullptr)
        munmap(target.mapping, static_cast<std::size_t>(target.mapped_size));
    target.mapping = nullptr;
    target.mapped_size = 0;
}

// How many of count bytes from offset lie inside the mapping.
std::size_t mapped_part(const target_file& target, std::uint64_t offset, std::size_t count)
{
    if (target.mapping == nullptr || offset >= target.mapped_size)
        return 0;
    std::uint64_t inside = target.mapped_size - offset;
    return inside < count ? static_cast<std::size_t>(inside) : count;
}

} // namespace

bool open_target_file(const std::string& path, target_file& target)
{
    target = target_file();
    if (path.empty())
        return false;
    // O_NONBLOCK: opening a FIFO or a device must not wait. The kind is then
    // checked on the descriptor itself, so no path lookup comes between the
    // check and the writes.
    // Held for the writes (lock_for_writing); a file that another run
    // replaced while the lock was waited for is not the path's any more,
    // and the path is opened again.
    int descriptor = -1;
    struct stat status;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        descriptor = open_dos_path(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0)
            return false;
        if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
            fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
            close(descriptor);
            return false;
        }
        if (!lock_for_writing(descriptor) || fstat(descriptor, &status) != 0) {
            close(descriptor);
            descriptor = -1;
        }
    }
    if (descriptor < 0)
        return false;
    target.descriptor = descriptor;
    map_target(target, static_cast<std::uint64_t>(status.st_size));
    return true;
}

bool target_is_open(const target_file& target)
{
    return target.descriptor >= 0;
}

bool write_target_bytes(target_file& target, std::uint64_t offset, const unsigned char* bytes,
                        std::size_t count)
{
    std::size_t inside = mapped_part(target, offset, count);
    if (inside > 0 && !copy_guarded(target.mapping + offset, bytes, inside)) {
        drop_mapping(target);
        inside = 0;
    }
    if (inside > 0 && offset + inside > target.mapped_write_end)
        target.mapped_write_end = offset + inside;
    return write_all_at(target.descriptor, offset + inside, bytes + inside, count - inside);
}

bool read_target_bytes(target_file& target, std::uint64_t offset, unsigned char* bytes, std::size_t count,
                       std::size_t& got)
{
    got = mapped_part(target, offset, count);
    if (got > 0 && !copy_guarded(bytes, target.mapping + offset, got)) {
        drop_mapping(target);
        got = 0;
    }
    if (got > 0 && offset + got > target.mapped_read_end)
        target.mapped_read_end = offset + got;
    return read_all_at(target.descriptor, offset, bytes, count, got);
}

namespace {

// The file's size now; the mapping's when it cannot be had.
std::uint64_t size_now(const target_file& target)
{
    struct stat status;
    if (fstat(target.descriptor, &status) != 0)
        return target.mapped_size;
    return static_cast<std::uint64_t>(status.st_size);
}

} // namespace

bool read_target_bytes_again(target_file& target, std::uint64_t offset, unsigned char* bytes, std::size_t count,
                             std::size_t& got)
{
    if (target.mapping == nullptr || size_now(target) >= target.mapped_size)
        return true;  // not shortened: what the mapping gave is there
    drop_mapping(target);
    got = 0;
    return read_all_at(target.descriptor, offset, bytes, count, got);
}

target_shortening check_target_shortening(target_file& target)
{
    if (target.mapped_read_end == 0 && target.mapped_write_end == 0)
        return target_shortening::none;
    std::uint64_t size = size_now(target);
    if (size < target.mapped_write_end)
        return target_shortening::writes_lost;
    if (size < target.mapped_read_end)
        return target_shortening::reads_unsure;
    return target_shortening::none;
}

bool close_target_file(target_file& target)
{
    drop_mapping(target);
    bool closed = close(target.descriptor) == 0;
    target.descriptor = -1;
    return closed;
}
