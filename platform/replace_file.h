// Replacing a file whole: the new content is written to a temporary file in
// the folder of the file it replaces and renamed over it only once it is
// whole, so a failed or interrupted run leaves the old file as it was.
#pragma once

#include <cstdio>
#include <string>

struct file_replacement {
    std::string final_path;      // the file replaced, symbolic links followed
    std::string temporary_path;  // empty while there is no temporary file
    int descriptor = -1;         // the temporary file, open for writing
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

// Renames the temporary file, written and closed, over the final path.
// False (errno set) on failure, when the temporary file is removed instead.
bool commit_replacement(file_replacement& replacement);

// Closes and removes the temporary file, if any; the final path is untouched.
void abandon_replacement(file_replacement& replacement);
