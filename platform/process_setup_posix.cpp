// The POSIX system calls under process_setup.cpp.
#include "process_setup.h"

#include "process_setup_system.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

void open_closed_standard_descriptors()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        // F_GETFD fails on a closed descriptor. Going upward, every lower one is open by now if
        // its open succeeded: with 0 and 2 closed, the opens return 0, then 2.
        if (fcntl(descriptor, F_GETFD) != -1)
            continue;
        // The lowest free descriptor is the closed one.
        int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != descriptor)
            close(opened);
    }
}

} // namespace

void prepare_console()
{
    open_closed_standard_descriptors();
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void install_stop_handler(void (*handler)(int))
{
    for (int signal_number : stop_signals) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        struct sigaction previous;
        // A signal ignored at the start, as nohup does with SIGHUP, stays ignored. A handler set
        // by an earlier call is not SIG_IGN, so a later call replaces it.
        if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signal_number, &action, nullptr);
    }
}

// Without SA_RESETHAND, sigaction leaves a handler in place after it runs.
void rearm_stop_handler(int, void (*)(int)) {}

void block_stop_signals(bool blocked)
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : stop_signals)
        sigaddset(&set, signal_number);
    // A signal that arrives while blocked stays pending and is delivered on unblocking.
    sigprocmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

void remove_file_in_handler(const char* path)
{
    unlink(path);
}

void end_console_line_in_handler()
{
    ssize_t written = write(STDOUT_FILENO, "\n", 1);
    (void)written;  // nothing more can be done for a console that takes nothing
}

void exit_as_signalled(int signal_number)
{
    // _exit runs no atexit handlers and flushes no stdio buffers. The status follows the shell's
    // convention: 143 for SIGTERM (15).
    _exit(128 + signal_number);
}

bool stream_is_terminal(std::FILE* stream)
{
    return isatty(fileno(stream)) != 0;
}

int process_number()
{
    return static_cast<int>(getpid());
}

bool process_runs(int number)
{
    // Signal 0 only tests for the process. Zero and negative ids would address process groups, so
    // they are turned away first.
    return number > 0 && (kill(static_cast<pid_t>(number), 0) == 0 || errno == EPERM);
}

void use_binary_mode(std::FILE*) {}

bool reader_has_gone(std::FILE* stream)
{
    // A pipe or socket whose other end is closed reports an error to poll.
    pollfd watched{fileno(stream), POLLOUT, 0};
    return poll(&watched, 1, 0) == 1 && (watched.revents & POLLERR) != 0;
}
