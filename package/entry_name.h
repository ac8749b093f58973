// Finding an entry by the name a user or a program asks for. Stored names
// come from DOS, where DATA\LEVEL1.MAP, data/level1.map and Data\Level1.Map
// name one file: a name matches exactly, or else as DOS would match it,
// without regard to ASCII letter case and with "\" and "/" alike.
#pragma once

#include <string_view>

bool names_match_as_dos(std::string_view stored, std::string_view asked);
