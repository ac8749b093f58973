/*
 * Compares a stored name with an asked one byte by byte, either as paths with letter case kept or
 * as DOS would. Both comparisons refuse unequal lengths first, because one index then runs over
 * both views.
 */
#include "entry_name.h"

#include "ascii_case.h"

std::string slashed_name(std::string_view name)
{
    std::string slashed(name);
    for (char& c : slashed)
        c = c == '\\' ? '/' : c;
    return slashed;
}

bool names_match_as_paths(std::string_view stored, std::string_view asked)
{
    if (stored.size() != asked.size())
        return false;
    // Differing bytes pass only when both are separators: A\b matches A/b but not a/b.
    for (std::size_t k = 0; k < stored.size(); ++k)
        if (stored[k] != asked[k] && !((stored[k] == '\\' || stored[k] == '/') && (asked[k] == '\\' || asked[k] == '/')))
            return false;
    return true;
}

bool names_match_as_dos(std::string_view stored, std::string_view asked)
{
    if (stored.size() != asked.size())
        return false;
    for (std::size_t k = 0; k < stored.size(); ++k)
        if (dos_folded_byte(stored[k]) != dos_folded_byte(asked[k]))
            return false;
    return true;
}
