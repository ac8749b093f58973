// A small file read whole (a patch, an original, a run's list: files of a
// few megabytes at most).
#pragma once

#include <string>

// The whole file at path into bytes, opened as written (no DOS lookup);
// false, with one line "PATH: cannot be read: why", when it cannot be read.
bool read_whole_file(const std::string& path, std::string& bytes, std::string& error);
