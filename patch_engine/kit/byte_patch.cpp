/*
 * Fills a byte_patch from a script's section or from a kit's target; either way the section is
 * borrowed by pointer, so the script_target must outlive the patch.
 */
#include "byte_patch.h"

byte_patch patch_of_section(script_target& section)
{
    byte_patch patch;
    patch.path = section.path;
    patch.section = &section;
    patch.identified = section.has_original && section.has_result && !section.original.digest.empty() &&
                       !section.result.digest.empty();
    patch.before = section.original;
    patch.after = section.result;
    return patch;
}

bool patch_of_kit_target(const kit_target& target, const walk_result& walked, byte_patch& patch)
{
    patch = byte_patch();
    patch.path = target.path;
    for (const auto& section : walked.targets)
        if (section->path == target.path)
            patch.section = section.get();
    patch.identified = true;
    patch.of_kit = true;
    patch.before = target.before;
    patch.after = target.after;
    patch.cut_to = target.after.size;
    // On false the patch is still filled in, path and identities included, but its section is
    // null.
    return patch.section != nullptr;
}
