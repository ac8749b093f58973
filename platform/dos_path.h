// Paths as DOS scripts write them, found on systems where "\" is an ordinary
// character of a name and names differ by letter case. A script names
// DATA\LEVEL1.MAP; the file is data/level1.map. On Windows the system finds
// such paths itself, and these functions change nothing.
//
// Callers open a path exactly as written first and only then ask here, so a
// path that opens costs nothing more.
#pragma once

#include <cerrno>
#include <cstdio>
#include <string>

// The existing file or folder that path means on DOS: "\" separates folders
// as "/" does, and each component that does not exist as written matches the
// one entry of its folder whose name differs only in ASCII letter case.
// Symbolic links on the way are followed as open follows them. Empty when no
// entry matches, when two or more do (never a guess between candidates),
// when a component on the way is not a folder, and for a path that begins
// with a drive letter (C:). Empty on Windows.
std::string find_dos_path(const std::string& path);

// While one lives, each folder is listed once for the DOS lookups of names
// that are not there as written, and later lookups in it read that listing:
// a kit that makes thousands of files in a folder of thousands looks each
// up without reading the folder each time. Only for a stretch of lookups
// during which nothing in those folders is made, renamed or removed (a
// check). Nothing on Windows.
class dos_lookup_scope {
public:
    dos_lookup_scope();
    ~dos_lookup_scope();
    dos_lookup_scope(const dos_lookup_scope&) = delete;
    dos_lookup_scope& operator=(const dos_lookup_scope&) = delete;
};

// Where a new file that path names is created: the folder found as
// find_dos_path finds it, then the last component as written. Empty when
// the folder cannot be found. On Windows, the path as written.
std::string dos_path_for_new_file(const std::string& path);

// True for the errors of an open that found nothing under the path as
// written: missing, a file on the way, or a component too long (a DOS path
// of folders joined by "\" is one long name on POSIX).
inline bool nothing_found(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG;
}

// fopen of the path as written, then of find_dos_path's path when the first
// open finds nothing.
std::FILE* fopen_dos_path(const std::string& path, const char* mode);

#ifndef _WIN32
// open(2) of the path as written, then of find_dos_path's path when the
// first open finds nothing (nothing_found). -1 with errno set on failure.
int open_dos_path(const std::string& path, int flags);
#endif
