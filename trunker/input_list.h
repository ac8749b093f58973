// The entries that --create makes of the files and folders it is given:
// a file is one entry; a folder gives every file below it, in byte order of
// their paths, links to files and folders followed. The stored name is the
// path as given, with the path below a folder joined to it by "/" (or, with
// --dos-names, every "/" made "\").
// Each name must be one that a build script line can carry and trunker
// then opens as the same file, so a name it cannot is refused by name
// before anything is written.
#pragma once

#include <string>
#include <vector>

struct input_listing {
    std::vector<std::string> names;     // the stored names, in order
    std::vector<std::string> refusals;  // "PATH: why", one a path that cannot be stored
    std::vector<std::string> left_out;  // the package itself, met below a folder
};

// Lists the inputs; the package's own file is left out wherever it is met.
input_listing list_inputs(const std::vector<std::string>& paths, bool dos_names, const std::string& package);
