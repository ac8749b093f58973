// What stands at a package path before trunker writes or changes it. Only
// a package, an empty file or nothing may be replaced: a file list given as
// a script must never cost the file its first line names.
#pragma once

#include <string>

enum class existing_file { none_or_package, not_a_package, unreadable };

existing_file existing_file_at(const std::string& path);
