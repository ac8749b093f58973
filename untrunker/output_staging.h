// Where extract builds a folder that does not exist yet: a hidden folder
// beside it, ".NAME.untrunker-PID", renamed to NAME once the tree is whole.
// The names alone, the same on every platform.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The folder as the user named it, without the separators at its end
// (out/ is out); empty for one that is never staged (/, ., ..).
std::filesystem::path staged_folder(const std::string& folder);

// Makes the staging folder of folder (its parents made first), exclusively;
// its path in staging. False, errno set, where none can be made.
bool make_staging_folder(const std::filesystem::path& folder, std::string& staging);

// The staging folders that runs killed outright left beside folder.
std::vector<std::string> stopped_stagings_of(const std::string& folder);
