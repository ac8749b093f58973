// The system calls under process_setup.cpp's policy, one file per system
// (process_setup_posix.cpp, process_setup_win32.cpp). Private to platform/.
#pragma once

// The console set up as the system needs it: on POSIX SIGPIPE and SIGXFSZ
// ignored and closed standard descriptors opened on the null device.
void prepare_console();

// SIGINT, SIGTERM (and SIGHUP where there is one) go to handler; a signal
// ignored by whoever started the program stays ignored where the system
// tells.
void install_stop_handler(void (*handler)(int));

// Installs handler again for signal_number where the system resets a
// handler each time it runs one (Windows); nothing elsewhere.
void rearm_stop_handler(int signal_number, void (*handler)(int));

// Blocks (or unblocks) the stop signals where the system can (POSIX);
// elsewhere the handlers note a signal while stops are held.
void block_stop_signals(bool blocked);

// Removes the file, from a signal handler.
void remove_file_in_handler(const char* path);

// Writes a line end on standard output, from a signal handler.
void end_console_line_in_handler();

// Ends the process once a signal raised with its default action did not.
[[noreturn]] void exit_as_signalled(int signal_number);
