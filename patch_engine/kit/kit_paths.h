// How kits and stacks find the files they name in the folder they are
// applied in, and say why a call failed.
#pragma once

#include "ascii_case.h"

#include <string>

// What a run stopped before its end leaves beside a target.
constexpr const char* KIT_NEW_SUFFIX = ".trnkit-new";
constexpr const char* KIT_OLD_SUFFIX = ".trnkit-old";
// A stack's next new content of a file it has a new content of already.
constexpr const char* KIT_NEXT_SUFFIX = ".trnkit-next";

// The work name suffix path ends in, in any letter case, or null: a kit
// may name no such file, which a run would take for its own.
const char* work_name_suffix(const std::string& path);

// Whether anything is at path (a link is not followed).
bool something_at(const std::string& path);

// Where a path a kit or a script names is in this folder: as written, else
// as DOS finds it; where neither is there, the path for a new file.
std::string find_in_folder(const std::string& path);

// Why a kit may not reach path through the folders on its way, or null:
// one of them is a symbolic link (it would lead out of the folder the kit
// is applied in) or a file.
const char* folder_on_the_way_problem(const std::string& path);

