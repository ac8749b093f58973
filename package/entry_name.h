#include "ascii_case.h"
// Finding an entry by the name a user or a program asks for. Stored names
// come from DOS, where DATA\LEVEL1.MAP, data/level1.map and Data\Level1.Map
// name one file: a name matches exactly, or else as DOS would match it,
// without regard to ASCII letter case and with "\" and "/" alike.
#pragma once

#include <string>
#include <string_view>

// Two names match as DOS would when their folded forms (dos_folded,
// ascii_case.h) are equal.

bool names_match_as_dos(std::string_view stored, std::string_view asked);

// The name with every "\" as "/": the path it names, letter case kept.
std::string slashed_name(std::string_view name);

// True when the names are one path: equal but for "\" against "/".
bool names_match_as_paths(std::string_view stored, std::string_view asked);
