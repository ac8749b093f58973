// fseeko and ftello take off_t, which is 64 bits with _FILE_OFFSET_BITS=64.
#include "large_file.h"

#include "descriptor_io.h"

#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// A position of 2^63 or more turns negative as a 64-bit off_t, and fseeko refuses it.
bool seek_absolute(std::FILE* stream, std::uint64_t position)
{
    return fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0;
}

bool seek_end(std::FILE* stream)
{
    return fseeko(stream, 0, SEEK_END) == 0;
}

std::int64_t current_position(std::FILE* stream)
{
    return static_cast<std::int64_t>(ftello(stream));
}

// A failed fstat also gives false, so false does not prove that the stream reads something else.
bool stream_is_regular_file(std::FILE* stream)
{
    struct stat status;
    return fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode);
}

std::size_t read_at(std::FILE* stream, std::uint64_t position, void* bytes, std::size_t count)
{
    std::size_t got = 0;
    // The result is dropped because got counts the bytes read before a failure too. A short count
    // alone does not tell the end of the file from an error.
    read_all_at(fileno(stream), position, bytes, count, got);
    return got;
}

bool write_at(std::FILE* stream, std::uint64_t position, const void* bytes, std::size_t count)
{
    return write_all_at(fileno(stream), position, bytes, count);
}

bool truncate_file(std::FILE* stream, std::uint64_t size)
{
    // An interrupted ftruncate is repeated with the same size, which is harmless as the size is
    // absolute.
    while (ftruncate(fileno(stream), static_cast<off_t>(size)) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

const unsigned char* map_for_reading(std::FILE* stream, std::uint64_t offset, std::size_t length)
{
    // mmap rejects a length of zero, so an empty range gives null like other ranges that cannot be
    // mapped.
    if (length == 0)
        return nullptr;
    void* mapping = mmap(nullptr, length, PROT_READ, MAP_SHARED, fileno(stream), static_cast<off_t>(offset));
    // mmap reports failure as MAP_FAILED, which is not a null pointer, so it is translated for
    // callers that test for null.
    return mapping == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(mapping);
}

// Takes the length given to map_for_reading; null is accepted, so a failed mapping needs no
// special case.
void unmap_for_reading(const unsigned char* mapping, std::size_t length)
{
    if (mapping != nullptr)
        munmap(const_cast<unsigned char*>(mapping), length);
}
