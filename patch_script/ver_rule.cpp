/*
 * Words the outcome of VER lines as text, with an empty string standing for a match.
 */
#include "ver_rule.h"

#include <cstdio>

std::string ver_verdict(std::uint64_t offset, const unsigned char* expected, const unsigned char* found,
                        std::size_t count, std::size_t held)
{
    for (std::size_t k = 0; k < count; ++k) {
        // Tested before the comparison, so found is never read past held. With count 4 and held 2,
        // a difference in the first two bytes is still reported as a mismatch.
        if (k >= held)
            return "File too short.";
        if (found[k] != expected[k]) {
            char message[80];
            std::snprintf(message, sizeof message, "Mismatch at offset %08llx: expected %02x, was %02x.",
                          static_cast<unsigned long long>(offset + k), expected[k], found[k]);
            return message;
        }
    }
    return "";
}

std::string negative_offset_report(const patch_command& command)
{
    return "Negative offset " + std::string(command.offset_text) + ".";
}
