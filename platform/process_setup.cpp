// What every system's process set-up shares: the temporary file a signal
// removes, a stop held while a target is patched, a stop deferred until a
// run has cleaned up, and the signal raised again once that is done. The
// system calls are in process_setup_system.h.
#include "process_setup.h"

#include "process_setup_system.h"

#include <csignal>
#include <cstring>

namespace {

// Written only while the signals are blocked, read by the handler.
char removal_path[4096];
volatile std::sig_atomic_t removal_set = 0;
// A progress line shown on the console without its end, which a stop
// signal ends so that the shell's prompt starts a line of its own.
volatile std::sig_atomic_t console_line_open = 0;
// While held, a stop signal that the system cannot block is noted here and
// ends the process once released.
volatile std::sig_atomic_t signals_held = 0;
volatile std::sig_atomic_t held_signal = 0;
// Set by a stop signal once stops are deferred: the signal's number.
volatile std::sig_atomic_t deferred_stop = 0;

void remove_and_reraise(int signal_number)
{
    if (signals_held) {
        held_signal = signal_number;
        rearm_stop_handler(signal_number, remove_and_reraise);
        return;
    }
    if (removal_set)
        remove_file_in_handler(removal_path);
    removal_set = 0;
    if (console_line_open)
        end_console_line_in_handler();
    console_line_open = 0;
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void note_stop(int signal_number)
{
    if (deferred_stop != 0)
        remove_and_reraise(signal_number);
    deferred_stop = signal_number;
    rearm_stop_handler(signal_number, note_stop);
}

} // namespace

void prepare_process()
{
    prepare_console();
    install_stop_handler(remove_and_reraise);
}

void hold_stop_signals()
{
    signals_held = 1;
    block_stop_signals(true);
}

void release_stop_signals()
{
    signals_held = 0;
    block_stop_signals(false);
    if (held_signal != 0)
        remove_and_reraise(held_signal);
}

void defer_stop_signals()
{
    install_stop_handler(note_stop);
}

bool stop_requested()
{
    return deferred_stop != 0;
}

void end_as_stopped()
{
    int signal_number = deferred_stop != 0 ? deferred_stop : SIGTERM;
    std::signal(signal_number, SIG_DFL);
    block_stop_signals(false);
    std::raise(signal_number);
    exit_as_signalled(signal_number);
}

void remove_on_signal(const char* path)
{
    block_stop_signals(true);
    std::size_t length = std::strlen(path);
    removal_set = 0;
    if (length < sizeof removal_path) {
        std::memcpy(removal_path, path, length + 1);
        removal_set = 1;
    }
    block_stop_signals(signals_held != 0);
}

void remove_file_of_signal()
{
    block_stop_signals(true);
    if (removal_set)
        remove_file_in_handler(removal_path);
    removal_set = 0;
    block_stop_signals(signals_held != 0);
}

void note_console_line_open(bool open)
{
    console_line_open = open ? 1 : 0;
}

void forget_removal_on_signal()
{
    block_stop_signals(true);
    removal_set = 0;
    block_stop_signals(signals_held != 0);
}
