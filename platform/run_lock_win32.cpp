/*
 * Holds a lock file through LockFileEx on a handle that run_lock carries as an integer from
 * take_run_lock until end_run_lock or leave_run_lock closes it. Reading and adding share that
 * handle's one file position, so each first moves it to where it must begin. Failures in taking,
 * reading and adding are reported through errno, as on POSIX.
 */
#include "run_lock.h"

#include <cerrno>
#include <windows.h>

namespace {

// The lock is on one byte far past any content, so that a check that reads
// the notes of a stopped run is never refused them by a live run's lock.
constexpr DWORD LOCKED_OFFSET_HIGH = 0x40000000;

HANDLE handle_of(const run_lock& lock)
{
    return reinterpret_cast<HANDLE>(lock.handle);
}

// Call it right after the failure, before another Windows call replaces the last error. Codes not
// listed become EIO.
void set_errno_from_windows()
{
    DWORD error = GetLastError();
    errno = error == ERROR_ACCESS_DENIED ? EACCES : error == ERROR_PATH_NOT_FOUND ? ENOENT
          : error == ERROR_DISK_FULL ? ENOSPC : EIO;
}

} // namespace

run_lock_result take_run_lock(const std::string& path, run_lock& lock)
{
    // DELETE: the file is marked for removal through this handle at the end.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        set_errno_from_windows();
        return run_lock_result::failed;
    }
    // The OVERLAPPED gives the place of the lock: high half 0x40000000 and low half 0 make offset
    // 2^62. Locking past the end of a file is allowed and does not make it grow.
    OVERLAPPED where = {};
    where.OffsetHigh = LOCKED_OFFSET_HIGH;
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
        // Read before CloseHandle, which may replace it. Either code below is taken to mean that
        // the byte is locked through another handle.
        DWORD error = GetLastError();
        CloseHandle(file);
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
            return run_lock_result::busy;
        errno = EIO;
        return run_lock_result::failed;
    }
    lock.path = path;
    lock.handle = reinterpret_cast<std::intptr_t>(file);
    return run_lock_result::held;
}

bool read_run_lock(const run_lock& lock, std::string& text)
{
    text.clear();
    // append_run_lock leaves the position at the end, so without this move a read after it would
    // find nothing.
    if (SetFilePointer(handle_of(lock), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        set_errno_from_windows();
        return false;
    }
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle_of(lock), buffer, sizeof buffer, &got, nullptr)) {
            set_errno_from_windows();
            return false;
        }
        if (got == 0)
            return true;
        text.append(buffer, got);
    }
}

bool append_run_lock(run_lock& lock, const std::string& text)
{
    HANDLE file = handle_of(lock);
    LARGE_INTEGER none = {};
    if (!SetFilePointerEx(file, none, nullptr, FILE_END)) {
        set_errno_from_windows();
        return false;
    }
    for (std::size_t done = 0; done < text.size();) {
        DWORD put = 0;
        // WriteFile takes a 32-bit count, so at most 1 GiB goes at a time: 2.5 GiB of text goes
        // out as 1, 1 and 0.5 GiB. Each write moves the position on, so the pieces follow one
        // another.
        DWORD piece = static_cast<DWORD>(text.size() - done > (1u << 30) ? (1u << 30) : text.size() - done);
        if (!WriteFile(file, text.data() + done, piece, &put, nullptr) || put == 0) {
            set_errno_from_windows();
            return false;
        }
        done += put;
    }
    // The text counts as added only once it is flushed; a false here can come after all of it was
    // written.
    if (!FlushFileBuffers(file)) {
        set_errno_from_windows();
        return false;
    }
    return true;
}

void end_run_lock(run_lock& lock)
{
    if (lock.handle == -1)
        return;
    // Marked for deletion while still open and locked: it goes when closed.
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    // The answer is kept because the removal by name is the fallback, tried only after the handle
    // is closed.
    bool marked =
        SetFileInformationByHandle(handle_of(lock), FileDispositionInfo, &disposition, sizeof disposition) != 0;
    leave_run_lock(lock);
    if (!marked)
        DeleteFileA(lock.path.c_str());
}

void leave_run_lock(run_lock& lock)
{
    // Tested against -1 rather than for a negative value, since a handle is a pointer-sized value
    // and not a small number. Closing it also releases the byte lock.
    if (lock.handle != -1)
        CloseHandle(handle_of(lock));
    lock.handle = -1;
}
