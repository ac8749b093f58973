/*
 * Folds and compares names one byte at a time. Folding replaces characters without changing the
 * length, so names of different sizes are refused at once, and an offset in a folded name is the
 * same offset in the stored one.
 */
#include "entry_name.h"

namespace {

// Bytes outside ASCII pass unchanged, so accented letters match only themselves; data\a1 becomes
// DATA/A1.
char dos_folded(char c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<char>(c - 'a' + 'A');
    return c == '\\' ? '/' : c;
}

} // namespace

std::string dos_folded_name(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded)
        c = dos_folded(c);
    return folded;
}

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
    // Letter case counts here: Data\a matches Data/a but not DATA/a.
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
        if (dos_folded(stored[k]) != dos_folded(asked[k]))
            return false;
    return true;
}
