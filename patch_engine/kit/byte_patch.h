// One byte patch of a stack's member, as stacks and views take it: a
// script's section, or a kit's patch target with its section of the kit's
// script and the identities its list records.
#pragma once

#include "fix_kit.h"
#include "script_check.h"

#include <cstdint>
#include <string>

struct byte_patch {
    std::string path;
    script_target* section = nullptr;
    bool identified = false;  // before and after known
    bool of_kit = false;      // a kit's patch target, not a script's section
    recorded_file before;
    recorded_file after;
    std::uint64_t cut_to = UINT64_MAX;  // a kit's patch that shortens
};

// A script's section, identified where make's header records both sides.
byte_patch patch_of_section(script_target& section);

// A kit's patch target; false where the kit's script (walked) has no
// section for it.
bool patch_of_kit_target(const kit_target& target, const walk_result& walked, byte_patch& patch);
