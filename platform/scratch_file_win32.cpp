/*
 * Creates a new file in the user's temporary folder and returns it as a stdio stream, leaving the
 * removal to the system. Names join the process id and a running number, and exclusive creation
 * settles any clash with files already there.
 */
#include "scratch_file.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <string>
#include <sys/stat.h>
#include <windows.h>

namespace {

constexpr int name_attempts = 1000;
// Kept across calls, so a second scratch file does not first retry the names this process has
// used.
int name_counter = 0;

} // namespace

std::FILE* open_scratch_file()
{
    wchar_t folder[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    // When the buffer is too small the call returns the size it needs, so a length above MAX_PATH
    // means folder was not filled.
    if (length == 0 || length > MAX_PATH) {
        errno = ENOENT;
        return nullptr;
    }
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        std::wstring name = std::wstring(folder) + L"trn-" + std::to_wstring(_getpid()) + L"-" +
                            std::to_wstring(name_counter++) + L".tmp";
        // _O_TEMPORARY: the system removes the file once it is closed, also
        // when the process ends without closing it.
        int descriptor = _wopen(name.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY | _O_NOINHERIT,
                                _S_IREAD | _S_IWRITE);
        if (descriptor >= 0) {
            std::FILE* stream = _fdopen(descriptor, "w+b");
            // A successful _fdopen gives the descriptor to the stream; after a failure it must be
            // closed here, which also removes the file.
            if (stream == nullptr)
                _close(descriptor);
            return stream;
        }
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}
