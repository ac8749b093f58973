// Process set-up that every program does first, and the one temporary file
// that a signal must not leave behind.
#pragma once

#include <cstdio>

// Makes console faults ordinary write failures and keeps the console off the
// program's own files:
// - SIGPIPE and SIGXFSZ are ignored, so a closed pipe or a file size limit
//   fails the write (EPIPE, EFBIG) instead of killing the run half-way;
// - any of descriptors 0, 1 and 2 that is closed is opened on the null
//   device, so no file the program opens later becomes its console;
// - SIGINT, SIGTERM and SIGHUP remove the registered temporary file, then
//   end the process as the signal would have.
void prepare_process();

// Makes stream write its bytes as they are, also where the C library
// would turn LF into CR LF (Windows text mode).
void use_binary_mode(std::FILE* stream);

// True when stream writes to a pipe whose reader has gone (list | head):
// its end is no failure worth a message, as coreutils end quietly there.
bool reader_has_gone(std::FILE* stream);

// While held, SIGINT, SIGTERM and SIGHUP wait (a target being patched must
// end whole); released, one that came meanwhile ends the process as it
// would have. Flush what must be seen before releasing.
void hold_stop_signals();
void release_stop_signals();

// From now on SIGINT, SIGTERM and SIGHUP only note that a stop was asked,
// for a run that must clean up more than one file: it asks stop_requested()
// between steps, cleans up, and calls end_as_stopped(). A second signal
// ends the process at once.
void defer_stop_signals();
bool stop_requested();
// Ends the process as the signal that asked the stop would have.
[[noreturn]] void end_as_stopped();

// Whether stream is a terminal: binary output is not written to one.
bool stream_is_terminal(std::FILE* stream);

// This process's id, for names of its own temporary files and folders.
int process_number();

// Whether a process of that id runs now (as far as this user can tell: a
// process of another user counts as running), so that what it named after
// itself is not taken for left over.
bool process_runs(int number);

// The file that a signal removes; a copy of path is kept. One at a time.
void remove_on_signal(const char* path);

// No file is removed on a signal any more.
void forget_removal_on_signal();

// The file a signal would remove is removed now: for a run that cannot go
// on (memory ran out) and ends without one.
void remove_file_of_signal();

// A progress line stands on the console without its line end (it was
// flushed so); a stop signal then ends it before the process ends.
void note_console_line_open(bool open);
