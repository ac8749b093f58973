// The system calls under replace_file.cpp's policy, one file per system
// (replace_file_posix.cpp, replace_file_win32.cpp). Private to platform/.
#pragma once

#include "replace_file.h"

#include <cstdio>
#include <string>

// A stdio stream for writing on descriptor; null (errno set) on failure.
std::FILE* stream_on_descriptor(int descriptor);

// Closes a descriptor; removes a file by name.
void close_descriptor(int descriptor);
void remove_file_named(const std::string& path);

// Renames from over to; false (errno set) on failure.
bool rename_over(const std::string& from, const std::string& to);

// Whether the final path is still the file the guard's stamp describes,
// looked at with that file locked where the system has such locks: held is
// what release_replaced_lock then lets go (-1 for nothing).
bool unchanged_under_lock(const file_replacement& replacement, int& held);
void release_replaced_lock(int held);
