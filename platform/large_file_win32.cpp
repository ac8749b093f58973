// fseek and ftell take a 32-bit long on Windows; the _i64 forms do not.
#include "large_file.h"

#include <cerrno>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <sys/types.h>

bool seek_absolute(std::FILE* stream, std::uint64_t position)
{
    return _fseeki64(stream, static_cast<__int64>(position), SEEK_SET) == 0;
}

bool seek_end(std::FILE* stream)
{
    return _fseeki64(stream, 0, SEEK_END) == 0;
}

std::int64_t current_position(std::FILE* stream)
{
    return static_cast<std::int64_t>(_ftelli64(stream));
}

bool stream_is_regular_file(std::FILE* stream)
{
    struct _stat64 status;
    return _fstat64(_fileno(stream), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
}

namespace {

HANDLE handle_of(std::FILE* stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// The position of a read or write of its own, which no other thread moves.
OVERLAPPED position_of(std::uint64_t offset)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// One call moves at most a gigabyte.
DWORD piece_of(std::size_t left)
{
    return static_cast<DWORD>(left < 0x40000000u ? left : 0x40000000u);
}

} // namespace

// ReadFile at an offset of its own: no seek that another thread could move,
// so reads from several threads at once each get their own bytes.
std::size_t read_at(std::FILE* stream, std::uint64_t position, void* bytes, std::size_t count)
{
    HANDLE handle = handle_of(stream);
    std::size_t done = 0;
    while (done < count) {
        OVERLAPPED at = position_of(position + done);
        DWORD got = 0;
        if (!ReadFile(handle, static_cast<char*>(bytes) + done, piece_of(count - done), &got, &at)) {
            if (GetLastError() != ERROR_HANDLE_EOF)
                errno = EIO;
            break;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

bool write_at(std::FILE* stream, std::uint64_t position, const void* bytes, std::size_t count)
{
    HANDLE handle = handle_of(stream);
    std::size_t done = 0;
    while (done < count) {
        OVERLAPPED at = position_of(position + done);
        DWORD written = 0;
        if (!WriteFile(handle, static_cast<const char*>(bytes) + done, piece_of(count - done), &written, &at) ||
            written == 0) {
            errno = GetLastError() == ERROR_DISK_FULL ? ENOSPC : EIO;
            return false;
        }
        done += written;
    }
    return true;
}

bool truncate_file(std::FILE* stream, std::uint64_t size)
{
    errno_t failed = _chsize_s(_fileno(stream), static_cast<__int64>(size));
    if (failed != 0)
        errno = failed;
    return failed == 0;
}

const unsigned char* map_for_reading(std::FILE*, std::uint64_t, std::size_t)
{
    return nullptr;
}

void unmap_for_reading(const unsigned char*, std::size_t) {}
