/*
 * Puts a limit and failure check in front of buffered stdio output. The little-endian and text
 * writers both go through write_package_bytes, which alone advances the position by what was
 * written, while a seek sets it outright. A caller creates the package, writes and seeks, then
 * closes it and reads the outcome from the flags.
 */
#include "package_stream.h"

#include "large_file.h"
#include "package_format.h"

#include <cerrno>

namespace {

constexpr std::size_t stdio_buffer_size = 64 * 1024;

void record_failure(package_stream& package)
{
    // Keeps the error of the first failure only; an errno still 0 becomes EIO, so a failure never
    // reports error 0.
    if (!package.failed)
        package.error = errno != 0 ? errno : EIO;
    package.failed = true;
}

} // namespace

bool create_package(package_stream& package, const char* path)
{
    package.file = std::fopen(path, "wb");
    if (package.file == nullptr)
        return false;
    package.stdio_buffer.reset(new char[stdio_buffer_size]);
    // Must precede any other operation on the stream. The buffer belongs to the package because
    // stdio uses it until fclose.
    std::setvbuf(package.file, package.stdio_buffer.get(), _IOFBF, stdio_buffer_size);
    package.position = 0;
    return true;
}

void seek_package(package_stream& package, std::uint64_t position)
{
    if (!package_ok(package))
        return;
    errno = 0;
    if (!seek_absolute(package.file, position)) {
        record_failure(package);
        return;
    }
    package.position = position;
}

void write_package_bytes(package_stream& package, const void* bytes, std::size_t count)
{
    if (!package_ok(package) || count == 0)
        return;
    // A write ending exactly at the limit passes; a longer one is dropped whole, not cut.
    if (package.position + count > PACKAGE_SIZE_LIMIT) {
        package.over_limit = true;
        return;
    }
    errno = 0;
    if (std::fwrite(bytes, 1, count, package.file) != count) {
        record_failure(package);
        return;
    }
    package.position += count;
}

void write_le32(package_stream& package, std::uint32_t value)
{
    unsigned char bytes[4];
    put_le32(bytes, value);
    write_package_bytes(package, bytes, sizeof bytes);
}

std::uint32_t write_text(package_stream& package, std::string_view text)
{
    // Past the limit the offset is never stored: the run stops first.
    auto offset = static_cast<std::uint32_t>(package.position);
    const char zero = '\0';
    write_package_bytes(package, text.data(), text.size());
    write_package_bytes(package, &zero, 1);
    return offset;
}

bool package_ok(const package_stream& package)
{
    return !package.failed && !package.over_limit;
}

void close_package(package_stream& package)
{
    if (package.file == nullptr)
        return;
    errno = 0;
    // fclose flushes what is still buffered, so a full disk may show only here.
    if (std::fclose(package.file) != 0)
        record_failure(package);
    package.file = nullptr;
}
