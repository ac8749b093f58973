// How kits and stacks find the files they name in the folder they are
// applied in, and say why a call failed.
#pragma once

#include <string>

// Whether anything is at path (a link is not followed).
bool something_at(const std::string& path);

// Where a path a kit or a script names is in this folder: as written, else
// as DOS finds it; where neither is there, the path for a new file.
std::string find_in_folder(const std::string& path);

// The path with "\" as "/" and ASCII letters in lower case: two paths of
// one file where letter case is not told apart fold alike.
std::string folded_path(const std::string& path);

// The system's text for errno, EIO's where errno says nothing.
std::string errno_text();
