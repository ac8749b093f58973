// Replacing a file whole: the new content is written to a temporary file in
// the folder of the file it replaces and renamed over it only once it is
// whole, so a failed or interrupted run leaves the old file as it was.
#pragma once

#include "regular_file.h"

#include <cstdint>
#include <cstdio>
#include <string>

// What a file was at one moment, to tell whether anything changed it since:
// which file the path named, its size, and when it was last written (and on
// POSIX when its inode last changed, which any write or rename does too).
struct file_stamp {
    bool exists = false;
    file_identity identity;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds (POSIX) or the system's ticks
    std::int64_t changed = 0;   // POSIX: the inode's change time; 0 elsewhere
};

// The stamp of what path names now, links followed; exists is false where
// nothing is there (or it cannot be looked at).
file_stamp stamp_of_path(const std::string& path);

// The stamp of the file open as stream (opened from path), taken from the
// open file where the system can, so that it is the stamp of the bytes read.
file_stamp stamp_of_stream(std::FILE* stream, const std::string& path);

bool same_stamp(const file_stamp& a, const file_stamp& b);

struct file_replacement {
    std::string final_path;      // the file replaced, symbolic links followed
    std::string temporary_path;  // empty while there is no temporary file
    int descriptor = -1;         // the temporary file, open for writing
    // Guarded: the new content was made from the file as expected describes
    // it, and is not renamed over a file that changed since.
    bool guarded = false;
    file_stamp expected;
    bool changed_meanwhile = false;  // the commit was refused for that
};

enum class replacement_start {
    started,
    not_regular,  // the path names something other than a regular file
    failed,       // errno tells why
};

// Follows symbolic links from path to the file they name (in a sticky,
// world-writable folder only those of the user or the folder's owner) and
// refuses one that exists but is not a regular file (a device, a FIFO, a
// folder), without opening it, or that the user could not open for writing.
// Then creates the temporary file exclusively beside it, with the
// permission bits of the file it replaces (those of a new file when there is
// none), and registers it for removal on a signal.
replacement_start begin_replacement(const std::string& path, file_replacement& replacement);

// A stdio stream for writing on the temporary file; the stream then owns
// the descriptor. Null (errno set) on failure.
std::FILE* replacement_stream(file_replacement& replacement);

// Makes the commit check that the final path is still the file expected
// describes (or, where expected does not exist, that nothing is there).
void guard_replacement(file_replacement& replacement, const file_stamp& expected);

// Renames the temporary file, written and closed, over the final path.
// False (errno set) on failure, when the temporary file is removed instead.
// A guarded replacement whose final path changed since its stamp was taken
// is not renamed: false with changed_meanwhile set, and the temporary file
// removed. On POSIX the check and the rename hold an exclusive lock (flock)
// on the file replaced, which every guarded commit takes, so of two runs
// made from one state only the first replaces it.
bool commit_replacement(file_replacement& replacement);

// For a change of several files renamed in together: locks the file at path
// as a guarded commit locks the file it replaces (waiting while another run
// holds it) and tells whether it is still the file expected describes. The
// lock is held until release_file_lock(held), so that the renames come
// before any other run's guarded commit or write in place of it.
bool lock_unchanged_file(const std::string& path, const file_stamp& expected, int& held);
void release_file_lock(int held);

// Closes and removes the temporary file, if any; the final path is untouched.
void abandon_replacement(file_replacement& replacement);

// For a change of several files renamed in together: the bytes of the file
// at path reach the disk before it is renamed over another (fsync; on
// Windows the file's buffers flushed), so a power loss after the rename
// finds it whole. False (errno set) when that fails.
bool flush_file_named(const std::string& path);

// Gives the file at to the permission bits of the file at from (POSIX;
// Windows keeps what it has). False (errno set) when that fails.
bool copy_permission_bits(const std::string& from, const std::string& to);

// Renames from to to, where nothing is at to; false (errno set) on failure.
bool rename_file(const std::string& from, const std::string& to);

// Removes the file; false (errno set) on failure, true where none is there.
bool remove_file(const std::string& path);

// Whether the user may open the file at path for writing: a kit replaces
// no file the user could not have written, as patch would refuse to open it.
bool may_write_file(const std::string& path);
