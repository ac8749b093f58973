// The package through a POSIX descriptor. Small writes gather in a buffer;
// a long run of data goes out in vectored writes that interleave the block
// lengths with the data, so the data is copied once and not through stdio.
#include "package_stream.h"

#include "byte_span.h"
#include "descriptor_io.h"
#include "package_format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr std::size_t buffer_size = 64 * 1024;
// Runs of data at least this long bypass the buffer.
constexpr std::size_t direct_data_size = buffer_size;
// Two spans a block and one for the buffer, within the IOV_MAX of 1024
// that Linux and macOS have.
constexpr std::size_t blocks_per_write = 511;

bool flush_buffer(package_stream& package)
{
    if (package.buffered == 0)
        return true;
    errno = 0;
    bool written = write_all(package.descriptor, package.buffer.get(), package.buffered);
    package.buffered = 0;
    if (!written)
        record_package_failure(package);
    return written;
}

// Up to blocks_per_write blocks of data in one vectored write, after the
// small writes still waiting in the buffer, so they cost no call of their own.
std::size_t write_block_group(package_stream& package, const unsigned char* data, std::size_t count)
{
    unsigned char lengths[blocks_per_write][4];
    byte_span spans[2 * blocks_per_write + 1];
    std::size_t used = 0;
    std::size_t waiting = package.buffered;
    if (waiting > 0)
        spans[used++] = {reinterpret_cast<const unsigned char*>(package.buffer.get()), waiting};
    package.buffered = 0;
    std::size_t done = 0;
    std::size_t blocks = 0;
    for (; blocks < blocks_per_write && done < count; ++blocks) {
        std::size_t chunk = count - done < BLOCK_LIMIT ? count - done : BLOCK_LIMIT;
        put_le32(lengths[blocks], static_cast<std::uint32_t>(chunk));
        spans[used++] = {lengths[blocks], 4};
        spans[used++] = {data + done, chunk};
        done += chunk;
    }
    errno = 0;
    if (!write_all_spans(package.descriptor, spans, used)) {
        record_package_failure(package);
        return done;
    }
    package.position += done + 4 * blocks;
    return done;
}

} // namespace

replacement_start create_package(package_stream& package, const std::string& path)
{
    replacement_start started = begin_replacement(path, package.replacement);
    if (started != replacement_start::started)
        return started;
    package.descriptor = package.replacement.descriptor;
    package.replacement.descriptor = -1;  // the stream closes it
    package.buffer.reset(new char[buffer_size]);
    package.buffered = 0;
    package.position = 0;
    return started;
}

bool create_package_at(package_stream& package, const std::string& path)
{
    package.descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (package.descriptor < 0)
        return false;
    package.buffer.reset(new char[buffer_size]);
    package.buffered = 0;
    package.position = 0;
    return true;
}

void seek_package(package_stream& package, std::uint64_t position)
{
    if (!package_ok(package) || !flush_buffer(package))
        return;
    errno = 0;
    if (lseek(package.descriptor, static_cast<off_t>(position), SEEK_SET) < 0) {
        record_package_failure(package);
        return;
    }
    package.position = position;
}

void write_package_bytes(package_stream& package, const void* bytes, std::size_t count)
{
    if (!package_ok(package) || count == 0 || !room_for(package, count))
        return;
    if (package.buffered + count > buffer_size && !flush_buffer(package))
        return;
    if (count >= buffer_size) {
        errno = 0;
        if (!write_all(package.descriptor, bytes, count)) {
            record_package_failure(package);
            return;
        }
    } else {
        std::memcpy(package.buffer.get() + package.buffered, bytes, count);
        package.buffered += count;
    }
    package.position += count;
}

void write_package_blocks(package_stream& package, const unsigned char* data, std::size_t count)
{
    if (count < direct_data_size) {
        write_blocks_one_by_one(package, data, count);
        return;
    }
    std::uint64_t blocks = (count + BLOCK_LIMIT - 1) / BLOCK_LIMIT;
    if (!package_ok(package) || !room_for(package, count + 4 * blocks))
        return;
    for (std::size_t done = 0; done < count && package_ok(package);)
        done += write_block_group(package, data + done, count - done);
}

bool copy_into_package(package_stream& package, std::FILE* source, std::uint64_t offset, std::uint64_t count)
{
    if (!package_ok(package) || count == 0 || !room_for(package, count) || !flush_buffer(package))
        return package_ok(package) || package.over_limit;
#ifdef __linux__
    auto from = static_cast<loff_t>(offset);
    std::uint64_t done = 0;
    while (done < count) {
        ssize_t copied = copy_file_range(fileno(source), &from, package.descriptor, nullptr,
                                         static_cast<std::size_t>(std::min<std::uint64_t>(count - done, 1u << 30)), 0);
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied <= 0)
            break;  // not offered here (another file system, an old kernel), or the end: read and write the rest
        done += static_cast<std::uint64_t>(copied);
        package.position += static_cast<std::uint64_t>(copied);
    }
    if (done == count)
        return true;
    offset += done;
    count -= done;
#endif
    return copy_through_buffer(package, source, offset, count);
}

void close_package(package_stream& package)
{
    if (package.descriptor < 0)
        return;
    flush_buffer(package);
    errno = 0;
    if (close(package.descriptor) != 0)
        record_package_failure(package);
    package.descriptor = -1;
}
