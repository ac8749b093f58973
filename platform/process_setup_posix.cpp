#include "process_setup.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Written only while the signals are blocked, read by the handler.
char removal_path[4096];
volatile sig_atomic_t removal_set = 0;
// Set by a stop signal once stops are deferred: the signal's number.
volatile sig_atomic_t deferred_stop = 0;

const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

void remove_and_reraise(int signal_number)
{
    if (removal_set)
        unlink(removal_path);
    removal_set = 0;
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void note_stop(int signal_number)
{
    if (deferred_stop != 0)
        remove_and_reraise(signal_number);
    deferred_stop = signal_number;
}

void open_closed_standard_descriptors()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1)
            continue;
        // The lowest free descriptor is the closed one.
        int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != descriptor)
            close(opened);
    }
}

// Blocks (or unblocks) the cleanup signals around a change of the path.
void set_signals_blocked(bool blocked)
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : cleanup_signals)
        sigaddset(&set, signal_number);
    sigprocmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// SIGINT, SIGTERM and SIGHUP go to handler; a signal ignored by whoever
// started the program stays ignored.
void handle_stop_signals(void (*handler)(int))
{
    for (int signal_number : cleanup_signals) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        struct sigaction previous;
        if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signal_number, &action, nullptr);
    }
}

} // namespace

void prepare_process()
{
    open_closed_standard_descriptors();
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    handle_stop_signals(remove_and_reraise);
}

void hold_stop_signals()
{
    set_signals_blocked(true);
}

void release_stop_signals()
{
    set_signals_blocked(false);
}

void defer_stop_signals()
{
    handle_stop_signals(note_stop);
}

bool stop_requested()
{
    return deferred_stop != 0;
}

void end_as_stopped()
{
    int signal_number = deferred_stop != 0 ? deferred_stop : SIGTERM;
    std::signal(signal_number, SIG_DFL);
    set_signals_blocked(false);
    raise(signal_number);
    _exit(128 + signal_number);
}

int process_number()
{
    return static_cast<int>(getpid());
}

bool process_runs(int number)
{
    return number > 0 && (kill(static_cast<pid_t>(number), 0) == 0 || errno == EPERM);
}

void remove_on_signal(const char* path)
{
    set_signals_blocked(true);
    std::size_t length = std::strlen(path);
    removal_set = length < sizeof removal_path;
    if (removal_set)
        std::memcpy(removal_path, path, length + 1);
    set_signals_blocked(false);
}

void forget_removal_on_signal()
{
    set_signals_blocked(true);
    removal_set = 0;
    set_signals_blocked(false);
}

void use_binary_mode(std::FILE*) {}

bool reader_has_gone(std::FILE* stream)
{
    // A pipe or socket whose other end is closed reports an error to poll.
    pollfd watched{fileno(stream), POLLOUT, 0};
    return poll(&watched, 1, 0) == 1 && (watched.revents & POLLERR) != 0;
}
