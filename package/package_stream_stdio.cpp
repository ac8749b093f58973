// The package through a stdio stream, for any platform.
#include "package_stream.h"

#include "large_file.h"
#include "regular_file.h"

#include <cerrno>

namespace {

// Also the size given to setvbuf, so it must match the allocation of package.buffer.
constexpr std::size_t stdio_buffer_size = 64 * 1024;

} // namespace

replacement_start create_package(package_stream& package, const std::string& path)
{
    replacement_start started = begin_replacement(path, package.replacement);
    if (started != replacement_start::started)
        return started;
    package.file = replacement_stream(package.replacement);
    if (package.file == nullptr) {
        // The replacement was already begun, so it is given up here; package.file stays null and a
        // later close_package does nothing.
        abandon_replacement(package.replacement);
        return replacement_start::failed;
    }
    package.buffer.reset(new char[stdio_buffer_size]);
    // setvbuf has to come before any other operation on the stream. The stream uses this memory
    // until fclose, so close_package must run before the package is destroyed.
    std::setvbuf(package.file, package.buffer.get(), _IOFBF, stdio_buffer_size);
    package.position = 0;
    return started;
}

bool create_package_at(package_stream& package, const std::string& path)
{
    package.file = create_new_file(path);
    if (package.file == nullptr)
        return false;
    package.buffer.reset(new char[stdio_buffer_size]);
    std::setvbuf(package.file, package.buffer.get(), _IOFBF, stdio_buffer_size);
    package.position = 0;
    return true;
}

void seek_package(package_stream& package, std::uint64_t position)
{
    if (!package_ok(package))
        return;
    // Cleared so that record_package_failure sees the cause of this seek, or falls back to EIO.
    errno = 0;
    if (!seek_absolute(package.file, position)) {
        record_package_failure(package);
        return;
    }
    package.position = position;
}

void write_package_bytes(package_stream& package, const void* bytes, std::size_t count)
{
    // room_for stands last because it marks the package: an empty write, or one after a failure,
    // must not set over_limit.
    if (!package_ok(package) || count == 0 || !room_for(package, count))
        return;
    errno = 0;
    // A short count is a failure, and position then stays where it was. Success may only mean that
    // the bytes are in the buffer.
    if (std::fwrite(bytes, 1, count, package.file) != count) {
        record_package_failure(package);
        return;
    }
    package.position += count;
}

void write_package_blocks(package_stream& package, const unsigned char* data, std::size_t count)
{
    // The stdio buffer already gathers the 4-byte lengths with the data, so blocks need no
    // grouping here.
    write_blocks_one_by_one(package, data, count);
}

bool copy_into_package(package_stream& package, std::FILE* source, std::uint64_t offset, std::uint64_t count)
{
    return copy_through_buffer(package, source, offset, count);
}

void close_package(package_stream& package)
{
    if (package.file == nullptr)
        return;
    errno = 0;
    // fclose writes out what is still buffered, so a full disk may show only here. The stream is
    // gone even on failure, hence the null pointer, which makes a second call harmless.
    if (std::fclose(package.file) != 0)
        record_package_failure(package);
    package.file = nullptr;
}
