// The entries that --create makes of the files and folders it is given:
// a file is one entry; a folder gives every file below it, in byte order of
// their paths, links to files and folders followed. The stored name is the
// path as given, with the path below a folder joined to it by "/" (or, with
// --dos-names, every "/" made "\").
// A path that begins at "/" is stored without it, as tar stores it.
// Each name must be one that a build script line can carry and trunker
// then opens as the same file, so a name it cannot is refused by name
// before anything is written. Paths that an exclude pattern matches are
// passed over, and folders among them not entered.
#pragma once

#include <string>
#include <vector>

struct input_options {
    bool dos_names = false;
    std::vector<std::string> excludes;  // shell patterns (path_pattern.h)
};

// What a path that cannot be stored is.
enum class refusal_kind {
    file,             // a file whose name no entry can hold
    link_to_folder,   // a link back into its own folder, or to one stored already
    link_to_nothing,
    not_regular,      // a device, a FIFO or a socket
    link,             // an archive's member that is a link
    missing,          // a path given that names nothing
};

struct input_refusal {
    std::string text;  // "PATH: why"
    refusal_kind kind;
};

struct input_listing {
    std::vector<std::string> names;     // the stored names, in order
    std::vector<std::string> paths;     // the file of each name, as it is opened
    std::vector<input_refusal> refusals;  // one a path that cannot be stored
    std::vector<std::string> failures;  // what no skipping mends: a folder unread, too many files
    std::vector<std::string> left_out;  // the package itself, met below a folder
    bool root_taken_off = false;        // a name lost its leading "/"
};

// "2 files and 1 link to a folder": what the refusals leave out, by kind.
std::string refusals_by_kind(const std::vector<input_refusal>& refusals);

// Lists the inputs; the package's own file is left out wherever it is met.
input_listing list_inputs(const std::vector<std::string>& paths, const input_options& options,
                          const std::string& package);
