// Why a path could not be opened as a file, in words a user reads: a
// folder given where a file belongs says so, rather than "not a regular
// file" or "Is a directory".
#pragma once

#include <string>

// "it is a folder, not " + what (a package, a script, ...) where path is a
// folder; else system_reason(error), or "not a regular file" where the path
// is something else that is no file (error EINVAL, as the openers give).
std::string open_failure_text(const std::string& path, int error, const char* what);

// The system's words for error, or, where a call failed without giving one
// (errno 0: a short read at the end of a file, a stream whose error was
// not kept), that it gave none; never a reason made up.
std::string system_reason(int error);

// What system_reason says where the system gave no reason.
constexpr const char* NO_REASON_GIVEN = "the system gave no reason";

// What open_failure_text says of something that is neither a file nor a folder.
constexpr const char* NOT_A_REGULAR_FILE = "not a regular file";
