/*
 * Keeps three maps of the names, from strict to loose, and searches them in that order, so the
 * closer match wins.
 */
#include "name_index.h"

#include "ascii_case.h"
#include "entry_name.h"

void add_indexed_name(name_index& index, std::string_view name, std::uint32_t value)
{
    if (!index.exact.emplace(std::string(name), value).second)
        return;  // the same name again: not another name
    if (!index.paths.emplace(slashed_name(name), value).second)
        return;  // another name of a path already there: the same file
    // Reached by new paths alone: "Docs/a" then "docs/A" fold alike and mark the key
    // NAME_AMBIGUOUS, while "Docs\a" after "Docs/a" has returned above.
    auto [folded, added] = index.as_dos.emplace(dos_folded(name), value);
    if (!added)
        folded->second = NAME_AMBIGUOUS;
}

std::uint32_t find_indexed_name(const name_index& index, std::string_view name, bool as_dos)
{
    auto exact = index.exact.find(std::string(name));
    if (exact != index.exact.end())
        return exact->second;
    if (!as_dos)
        return NAME_NOT_FOUND;
    auto path = index.paths.find(slashed_name(name));
    if (path != index.paths.end())
        return path->second;
    auto folded = index.as_dos.find(dos_folded(name));
    return folded == index.as_dos.end() ? NAME_NOT_FOUND : folded->second;
}
