// The second line of a program's --version: the libraries it was built
// with and their versions, and those this build left out, as bsdtar names
// its own.
#pragma once

#include <string>
#include <vector>

struct built_library {
    const char* name;     // "libarchive"
    const char* version;  // "3.6.2"; null where this build has none
};

// "built with libgcrypt 1.10.1, liblzma 5.4.1\n", with "; without libbz2"
// before the line end where libraries were left out.
std::string built_with_line(const std::vector<built_library>& libraries);
