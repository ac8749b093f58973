// Which stored names extract may write, and where: the checks that keep
// every file it makes inside the output folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Folders are named on every platform's rules: "\" separates them as "/"
// does. Windows rules also refuse the names of devices (CON, NUL, COM1...).
enum class path_rules { posix, windows };

constexpr path_rules native_path_rules =
#ifdef _WIN32
    path_rules::windows;
#else
    path_rules::posix;
#endif

// The longest name of one folder entry the common file systems take.
constexpr std::size_t NAME_COMPONENT_LIMIT = 255;

// What a name that begins at a root (an absolute name, a drive letter) gets:
// refused, or placed below the output folder with the root taken off, as
// tar does.
enum class leading_root { refuse, strip };

struct extract_path {
    std::vector<std::string> components;  // folders, then the file's name
    std::string joined;                   // the components joined with "/"
    bool separator_removed = false;       // strip: a leading "/" or "\" was taken off
    bool drive_removed = false;           // strip: a leading drive letter was taken off
};

// Splits a stored name into the components of a relative path below the
// output folder, "\" turned into "/" first. Empty and "." components are
// dropped. Returns why the name cannot be a file there, or nullptr: an
// absolute name or a drive letter (unless stripped), a ".." component, a
// name that is empty or "." or ends in a separator or a "." component, a
// component too long, or (Windows rules) a device name or a character
// Windows does not allow.
const char* check_extract_path(std::string_view name, path_rules rules, extract_path& path,
                               leading_root root = leading_root::refuse);
