// A temporary file for a program's own use, removed when it is closed or
// the program ends however it ends. POSIX: tmpfile(). Windows: in the
// user's temporary folder (GetTempPathW), not in the root of the current
// drive where the C runtime's tmpfile() puts it and an ordinary user
// cannot write.
#pragma once

#include <cstdio>

// Open for reading and writing in binary mode; null (errno set) on failure.
std::FILE* open_scratch_file();
