// Why a path could not be opened as a file, in words a user reads: a
// folder given where a file belongs says so, rather than "not a regular
// file" or "Is a directory".
#pragma once

#include <string>

// "it is a folder, not " + what (a package, a script, ...) where path is a
// folder; else the error's text, or "not a regular file" where the path
// is something else that is no file (error EINVAL, as the openers give).
std::string open_failure_text(const std::string& path, int error, const char* what);

// What open_failure_text says of something that is neither a file nor a folder.
constexpr const char* NOT_A_REGULAR_FILE = "not a regular file";
