// trunker --update and --delete: a package changed in place. Entries are
// replaced where they stand (name, second and third texts kept), added at
// the end, or deleted; every other entry keeps its bytes, copied as they
// are, in the kernel where it can. The changed package is written whole
// beside the old one and renamed over it, so a full disk, a kill or a
// refusal leaves the old package as it was.
#pragma once

#include "trunker_command_line.h"

#include <cstdio>

int change_package(const trunker_command_line& line, std::FILE* console);
