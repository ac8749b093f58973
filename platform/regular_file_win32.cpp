// Windows has no FIFOs that an open waits on. Its stat gives no inode, but
// a file's handle tells its volume and file index, which tell files apart
// as device and inode do.
#include "regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <windows.h>

namespace {

// Builds the identity from the volume serial number and file index. An invalid handle or a failed
// query returns the identity as constructed, so callers may pass the result of an open unchecked.
file_identity identity_of_handle(HANDLE handle)
{
    file_identity identity;
    BY_HANDLE_FILE_INFORMATION information;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &information))
        return identity;
    identity.device = information.dwVolumeSerialNumber;
    // The index comes in two 32-bit halves: high 1 and low 2 give 0x100000002. The cast must come
    // before the shift, because a 32-bit DWORD cannot be shifted by 32.
    identity.inode = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    identity.known = true;
    return identity;
}

// Opened with no access asked, only the file's information is read;
// FILE_FLAG_BACKUP_SEMANTICS lets a folder open too.
file_identity identity_of_opened(const std::string& path, DWORD flags)
{
    // With all three share modes granted, this short look does not stop others from reading,
    // writing or deleting the file.
    HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    file_identity identity = identity_of_handle(handle);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    return identity;
}

} // namespace

regular_file open_regular_file(const std::string& path, file_access access, path_lookup)
{
    regular_file opened;
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    // The kind is looked at by path first, so a folder is refused without being opened. A path
    // where nothing exists goes on to fopen, whose errno then says why.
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
    // Asked again of the open stream, since the path may have come to name something else between
    // the first check and fopen.
    if (_fstat64(_fileno(opened.stream), &measured) != 0 || (measured.st_mode & _S_IFMT) != _S_IFREG) {
        opened.error = errno;
        opened.not_regular = true;
        std::fclose(opened.stream);
        opened.stream = nullptr;
        return opened;
    }
    opened.size = static_cast<std::uint64_t>(measured.st_size);
    // _get_osfhandle only lends the handle: the stream still owns it, so it must not be closed
    // here.
    opened.identity = identity_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(opened.stream))));
    return opened;
}

// The size as the system has it, without bytes still waiting in the stream's own buffer; -1 sets a
// failure apart from an empty file's 0.
std::int64_t current_file_size(std::FILE* stream)
{
    struct _stat64 measured;
    if (_fstat64(_fileno(stream), &measured) != 0)
        return -1;
    return static_cast<std::int64_t>(measured.st_size);
}

file_identity identity_of_path(const std::string& path)
{
    // FILE_FLAG_OPEN_REPARSE_POINT: the link itself, not what it names.
    return identity_of_opened(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

std::FILE* create_new_file(const std::string& path)
{
    // _O_EXCL refuses a name already taken, _O_BINARY keeps line ends untranslated, and
    // _O_NOINHERIT keeps the descriptor from child processes.
    int descriptor = _open(path.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (descriptor < 0)
        return nullptr;
    std::FILE* stream = _fdopen(descriptor, "w+b");
    if (stream == nullptr)
        _close(descriptor);
    return stream;
}

file_identity identity_of_target(const std::string& path)
{
    // Without the reparse point flag the open goes through a link to the file it names.
    return identity_of_opened(path, 0);
}

// Takes no lock and does not look at the descriptor, so true here does not mean that other writers
// are held off.
bool lock_for_writing(int)
{
    return true;
}
