// Windows has no FIFOs that an open waits on, and its stat gives no inode:
// files are told apart by path only.
#include "regular_file.h"

#include "large_file.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

bool same_file(const file_identity& a, const file_identity& b)
{
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

regular_file open_regular_file(const std::string& path, file_access access, path_lookup)
{
    regular_file opened;
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        opened.not_regular = true;
        opened.error = EISDIR;
        return opened;
    }
    opened.stream = std::fopen(path.c_str(), access == file_access::read ? "rb" : "r+b");
    if (opened.stream == nullptr) {
        opened.error = errno;
        return opened;
    }
    struct _stat64 measured;
    if (_fstat64(_fileno(opened.stream), &measured) != 0 || (measured.st_mode & _S_IFMT) != _S_IFREG) {
        opened.error = errno;
        opened.not_regular = true;
        std::fclose(opened.stream);
        opened.stream = nullptr;
        return opened;
    }
    opened.size = static_cast<std::uint64_t>(measured.st_size);
    return opened;
}

std::int64_t current_file_size(std::FILE* stream)
{
    struct _stat64 measured;
    if (_fstat64(_fileno(stream), &measured) != 0)
        return -1;
    return static_cast<std::int64_t>(measured.st_size);
}

file_identity identity_of_path(const std::string&)
{
    return file_identity();
}

std::FILE* create_new_file(const std::string& path)
{
    int descriptor = _open(path.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (descriptor < 0)
        return nullptr;
    std::FILE* stream = _fdopen(descriptor, "w+b");
    if (stream == nullptr)
        _close(descriptor);
    return stream;
}
