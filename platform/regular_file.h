// Opening a file that must be an existing regular file, without ever waiting
// on what may stand in its place: a FIFO with no writer, a device, a socket.
// The file is opened without blocking and its kind checked on the open
// descriptor (fstat), so no other file can take the path's place between
// the check and the reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

enum class file_access { read, read_write };

// Where a path is looked up: as written, or also as DOS would find it.
enum class path_lookup { as_written, dos };

// A file's place on its device (on Windows its volume and file index);
// known is false where the system gives none, and then no two files can be
// told apart by it.
struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool known = false;
};

inline bool same_file(const file_identity& a, const file_identity& b)
{
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

struct regular_file {
    std::FILE* stream = nullptr;  // binary, open as asked; null when not opened
    std::uint64_t size = 0;
    file_identity identity;
    bool not_regular = false;     // something other than a regular file is there
    int error = 0;                // errno when the open failed
};

// Opens path as asked. stream is null when the path cannot be opened
// (error says why) or names no regular file (not_regular).
regular_file open_regular_file(const std::string& path, file_access access, path_lookup lookup);

// The file's size now, or -1 (errno set): to tell whether it changed while
// it was read.
std::int64_t current_file_size(std::FILE* stream);

// The identity of what path names now, without following a final link.
// known is false when nothing is there.
file_identity identity_of_path(const std::string& path);

// The same, with every link followed to what it names.
file_identity identity_of_target(const std::string& path);

// Holds the file open on descriptor for this run's writes in place: the
// exclusive lock (flock) that every guarded commit takes on the file it
// replaces, so that no package is renamed over the file while it is
// written, and none is written after another was renamed over it. Waits
// while another run holds it. False where the file was replaced while the
// lock was waited for (no name is its own any more): the caller opens the
// path again. True where the system has no such locks (Windows, where a
// file open for writing cannot be renamed over anyway).
bool lock_for_writing(int descriptor);

// Creates path as a new, empty file open for reading and writing, only if
// nothing has that name: never through a link put there, and never a file
// that someone made in between. Null (errno set, EEXIST when the name is
// taken) on failure.
std::FILE* create_new_file(const std::string& path);
