// Windows has no SIGPIPE, SIGXFSZ or SIGHUP, and its standard handles are
// not descriptors a later open could take; only the cleanup remains.
#include "process_setup.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

namespace {

char removal_path[4096];
volatile std::sig_atomic_t removal_set = 0;
// While held, a signal is noted and ends the process once released.
volatile std::sig_atomic_t signals_held = 0;
volatile std::sig_atomic_t held_signal = 0;
volatile std::sig_atomic_t deferred_stop = 0;

void remove_and_reraise(int signal_number)
{
    if (signals_held) {
        held_signal = signal_number;
        std::signal(signal_number, remove_and_reraise);  // Windows resets the handler on each signal
        return;
    }
    if (removal_set)
        std::remove(removal_path);
    removal_set = 0;
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

} // namespace

void prepare_process()
{
    std::signal(SIGINT, remove_and_reraise);
    std::signal(SIGTERM, remove_and_reraise);
}

void hold_stop_signals()
{
    signals_held = 1;
}

void release_stop_signals()
{
    signals_held = 0;
    if (held_signal != 0)
        remove_and_reraise(held_signal);
}

namespace {

void note_stop(int signal_number)
{
    if (deferred_stop != 0)
        remove_and_reraise(signal_number);
    deferred_stop = signal_number;
    std::signal(signal_number, note_stop);  // Windows resets the handler on each signal
}

} // namespace

void defer_stop_signals()
{
    std::signal(SIGINT, note_stop);
    std::signal(SIGTERM, note_stop);
}

bool stop_requested()
{
    return deferred_stop != 0;
}

void end_as_stopped()
{
    int signal_number = deferred_stop != 0 ? deferred_stop : SIGTERM;
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    std::_Exit(3);
}

int process_number()
{
    return _getpid();
}

bool process_runs(int number)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(number));
    if (process == nullptr)
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    bool runs = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return runs;
}

void remove_on_signal(const char* path)
{
    std::size_t length = std::strlen(path);
    removal_set = 0;
    if (length < sizeof removal_path) {
        std::memcpy(removal_path, path, length + 1);
        removal_set = 1;
    }
}

void forget_removal_on_signal()
{
    removal_set = 0;
}

void use_binary_mode(std::FILE* stream)
{
    _setmode(_fileno(stream), _O_BINARY);
}

bool reader_has_gone(std::FILE*)
{
    return errno == EPIPE;
}
