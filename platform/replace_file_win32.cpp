// Windows has no symbolic links in common use and no permission bits to
// keep; the temporary file is renamed over the old one with MoveFileEx.
#include "replace_file.h"

#include "process_setup.h"
#include "replace_file_system.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <system_error>
#include <windows.h>

namespace {

// Tries this many names before giving up on a folder.
constexpr int name_attempts = 1000;

// The result keeps its separator, so a file name can be appended directly: "C:\a\b.txt" gives
// "C:\a\", "b.txt" gives "" (the current folder), and "C:b.txt" gives "C:", which still means that
// drive's current folder.
std::string folder_of(const std::string& path)
{
    std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : "";
    return path.substr(0, slash + 1);
}

} // namespace

// Each failing step returns a fresh default stamp, so a caller never sees one that is half filled;
// exists is set last, once size and time are known. The error_code overloads report a file that
// vanishes between two calls as an error instead of throwing.
file_stamp stamp_of_path(const std::string& path)
{
    file_stamp stamp;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return stamp;
    stamp.size = std::filesystem::file_size(path, error);
    if (error)
        return file_stamp();
    // The count is in the file clock's own ticks, so it serves to compare two stamps, not as a
    // calendar time.
    stamp.modified = static_cast<std::int64_t>(std::filesystem::last_write_time(path, error).time_since_epoch().count());
    if (error)
        return file_stamp();
    stamp.identity = identity_of_target(path);
    stamp.exists = true;
    return stamp;
}

// The stream is not consulted: the stamp is taken through the path and describes the file that has
// that name at the time of the call.
file_stamp stamp_of_stream(std::FILE*, const std::string& path)
{
    return stamp_of_path(path);
}

// Creates the temporary file in the final path's own folder, so the later rename stays within one
// folder. A path that does not exist yet passes both checks, since there is nothing to protect.
replacement_start begin_replacement(const std::string& path, file_replacement& replacement)
{
    replacement = file_replacement();
    replacement.final_path = path;
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return replacement_start::not_regular;
    // A read-only file is not replaced, as opening it for writing would fail.
    if (std::filesystem::exists(status) && _access(path.c_str(), 2) != 0)
        return replacement_start::failed;
    std::string folder = folder_of(path);
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        // Process 420 tries ".partial-420-0", then ".partial-420-1" and so on. _O_EXCL makes _open
        // fail on a name already in use, so an existing file is never opened or truncated.
        std::string name = folder + ".partial-" + std::to_string(_getpid()) + "-" + std::to_string(attempt);
        int descriptor = _open(name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT,
                               _S_IREAD | _S_IWRITE);
        if (descriptor >= 0) {
            replacement.temporary_path = name;
            replacement.descriptor = descriptor;
            // Reached only when this call has created the file, so the name handed over never
            // belongs to a file that was there before.
            remove_on_signal(name.c_str());
            return replacement_start::started;
        }
        // Only a taken name is worth another number; other errors, such as a missing folder, would
        // come back on each attempt.
        if (errno != EEXIST)
            return replacement_start::failed;
    }
    return replacement_start::failed;
}

std::FILE* stream_on_descriptor(int descriptor)
{
    return _fdopen(descriptor, "wb");
}

void close_descriptor(int descriptor)
{
    _close(descriptor);
}

void remove_file_named(const std::string& path)
{
    std::remove(path.c_str());
}

// An existing target is replaced, unlike in rename_file. The library's own error code is dropped:
// EACCES stands for each failure, to keep the errno contract.
bool rename_over(const std::string& from, const std::string& to)
{
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (error)
        errno = EACCES;
    return !error;
}

// Windows has no such lock here: the stamps alone decide, just before the
// rename.
bool unchanged_under_lock(const file_replacement& replacement, int& held)
{
    // Set before the comparison, so release_replaced_lock can be called whatever the answer is.
    held = -1;
    return same_stamp(stamp_of_path(replacement.final_path), replacement.expected);
}

void release_replaced_lock(int) {}

bool flush_file_named(const std::string& path)
{
    // FlushFileBuffers needs a handle with write access, hence GENERIC_WRITE; OPEN_EXISTING keeps
    // a wrong name from creating a file.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = EACCES;
        return false;
    }
    bool flushed = FlushFileBuffers(file) != 0;
    CloseHandle(file);
    if (!flushed)
        errno = EIO;
    return flushed;
}

bool copy_permission_bits(const std::string&, const std::string&)
{
    return true;
}

// Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail, which callers can tell
// by EEXIST. MOVEFILE_WRITE_THROUGH holds the return back until the move has reached the disk.
bool rename_file(const std::string& from, const std::string& to)
{
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0)
        return true;
    errno = GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
    return false;
}

// A file that is already gone counts as removed, so calling this twice succeeds. A missing folder
// is a different system error and gives false.
bool remove_file(const std::string& path)
{
    if (DeleteFileA(path.c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND)
        return true;
    errno = EACCES;
    return false;
}

// The same test begin_replacement makes. _access looks at the read-only attribute, not at access
// control lists, and a missing file gives false too.
bool may_write_file(const std::string& path)
{
    return _access(path.c_str(), 2) == 0;
}
