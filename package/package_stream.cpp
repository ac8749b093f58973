/*
 * Builds the package's integers, texts and data blocks out of write_package_bytes, which each
 * platform supplies, and settles whether the finished file replaces the old one. A failed write is
 * not returned to the caller: it stays in the package's flags, which package_ok reads, so several
 * pieces can be written and checked once. keep_package and discard_package both close the file
 * before they touch the replacement.
 */
#include "package_stream.h"

#include "package_format.h"

#include "large_file.h"

#include <cerrno>
#include <memory>

bool room_for(package_stream& package, std::uint64_t count)
{
    // A write that ends exactly at the limit still fits.
    if (package.position + count <= PACKAGE_SIZE_LIMIT)
        return true;
    package.over_limit = true;
    return false;
}

void record_package_failure(package_stream& package)
{
    if (!package.failed)
        package.error = errno;
    package.failed = true;
}

void write_blocks_one_by_one(package_stream& package, const unsigned char* data, std::size_t count)
{
    for (std::size_t done = 0; done < count && package_ok(package);) {
        std::size_t chunk = count - done < BLOCK_LIMIT ? count - done : BLOCK_LIMIT;
        write_le32(package, static_cast<std::uint32_t>(chunk));
        write_package_bytes(package, data + done, chunk);
        done += chunk;
    }
}

bool copy_through_buffer(package_stream& package, std::FILE* source, std::uint64_t offset, std::uint64_t count)
{
    constexpr std::size_t chunk_size = 1024 * 1024;
    std::unique_ptr<unsigned char[]> chunk(new unsigned char[chunk_size]);
    for (std::uint64_t done = 0; done < count && package_ok(package);) {
        // Compared in 64 bits before the cast, so a count beyond size_t is not cut short.
        std::size_t wanted = count - done < chunk_size ? static_cast<std::size_t>(count - done) : chunk_size;
        errno = 0;
        std::size_t got = read_at(source, offset + done, chunk.get(), wanted);
        write_package_bytes(package, chunk.get(), got);
        if (got < wanted) {
            if (errno == 0)
                errno = EIO;  // the file ended before the bytes it was measured to hold
            return false;
        }
        done += got;
    }
    // A failed write also ends the loop and arrives here: true speaks for the source alone.
    return true;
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
    // An empty text still takes one byte; "ab" written at position 30 returns 30 and leaves the
    // position at 33.
    const char zero = '\0';
    write_package_bytes(package, text.data(), text.size());
    write_package_bytes(package, &zero, 1);
    return offset;
}

bool package_ok(const package_stream& package)
{
    return !package.failed && !package.over_limit;
}

bool keep_package(package_stream& package)
{
    // Closing flushes the last buffered bytes, which can fail, so it comes before the check.
    close_package(package);
    if (!package_ok(package)) {
        abandon_replacement(package.replacement);
        return false;
    }
    errno = 0;
    if (!commit_replacement(package.replacement))
        record_package_failure(package);
    return package_ok(package);
}

void discard_package(package_stream& package)
{
    close_package(package);
    abandon_replacement(package.replacement);
}
