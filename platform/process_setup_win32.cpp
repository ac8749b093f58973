// The Windows calls under process_setup.cpp. Windows has no SIGPIPE,
// SIGXFSZ or SIGHUP, blocks no signal, and resets a handler each time it
// runs one; its standard handles are not descriptors a later open could
// take.
#include "process_setup.h"

#include "process_setup_system.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

void prepare_console() {}

void install_stop_handler(void (*handler)(int))
{
    std::signal(SIGINT, handler);
    std::signal(SIGTERM, handler);
}

void rearm_stop_handler(int signal_number, void (*handler)(int))
{
    std::signal(signal_number, handler);
}

void block_stop_signals(bool) {}

void remove_file_in_handler(const char* path)
{
    std::remove(path);
}

void end_console_line_in_handler()
{
    _write(1, "\n", 1);
}

void exit_as_signalled(int)
{
    std::_Exit(3);
}

bool stream_is_terminal(std::FILE* stream)
{
    return _isatty(_fileno(stream)) != 0;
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

void use_binary_mode(std::FILE* stream)
{
    _setmode(_fileno(stream), _O_BINARY);
}

bool reader_has_gone(std::FILE*)
{
    return errno == EPIPE;
}
