// Where extract builds a folder that does not exist yet: a hidden folder
// beside it, ".NAME.untrunker-PID-XXXXXXXX" (eight random hex digits),
// renamed to NAME once the tree is whole.
// The names alone, the same on every platform.
#pragma once

#include "output_tree.h"

#include <string>
#include <vector>

// Where the tree of folder is built: the folder itself, or, where nothing
// has its name yet, a staging folder made beside it (tree.staging set,
// root_path the staging folder, final_path the folder). False, errno set,
// where the staging folder cannot be made.
bool place_output_tree(const std::string& folder, output_tree& tree);

// The staging folders that runs killed outright left beside folder: those
// of processes that no longer run.
std::vector<std::string> stopped_stagings_of(const std::string& folder);
