// Every entry below a folder: files, symbolic links (never followed, so one
// file is never listed twice and no link loops) and what is neither, for
// comparing two trees or packing one. A folder or entry that cannot be read
// is an error naming it, never a gap.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

enum class entry_kind { file, link, other };

struct listed_entry {
    std::string path;         // relative to the folder, with "/"
    entry_kind kind = entry_kind::file;
    std::string link_target;  // link: what it names, as written in it
};

// The entries below folder in byte order of their paths; false (error set,
// naming the path and why) when any part of it cannot be read.
bool list_folder(const std::filesystem::path& folder, std::vector<listed_entry>& entries, std::string& error);
