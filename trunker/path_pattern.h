// Shell patterns on paths, as tar's --exclude takes them: * any run of
// characters (a "/" too), ? one character, [abc], [a-z] and [!abc] one
// character of a set or outside it. A pattern excludes a path when it
// matches the whole path, the part after any "/" of it, or a folder on its
// way, so "*.bak" and "CVS" are met at any depth, and a folder excluded
// takes every file below it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

bool shell_pattern_matches(std::string_view pattern, std::string_view text);

bool excluded_by(const std::vector<std::string>& patterns, std::string_view path);
