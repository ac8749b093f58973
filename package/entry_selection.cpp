/*
 * Turns a NAME into the entries it selects, trying a pattern first, then the name index, then a
 * folder. index_entries prepares the set once and choose_entries is asked for each NAME against
 * it. may_select decides from one stored name alone, so it can accept an entry that choose_entries
 * would pass over for an exact match or report as ambiguous.
 */
#include "entry_selection.h"

#include "ascii_case.h"
#include "entry_name.h"

#include <set>

namespace {

bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

// The name without the separators it ends with, as a folder is given.
std::string_view without_trailing_separators(std::string_view name)
{
    while (!name.empty() && is_separator(name.back()))
        name.remove_suffix(1);
    return name;
}

// True when the pattern matches the whole of one folder name, * any run
// of characters in it: the last * met takes one character more at each
// mismatch, so the time is at most the product of the lengths.
bool component_matches(std::string_view pattern, std::string_view name)
{
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_name = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_name = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            // Goes back to just after the last * and lets it take one more character. With "*ab"
            // against "aab", the b fails on the second a, so the match restarts there and
            // succeeds.
            p = star + 1;
            n = ++star_name;
        } else {
            return false;
        }
    }
    // Stars left over stand for empty runs, so "a*" matches "a".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// True when the pattern matches the whole of name, both folded as DOS
// compares them: folder name by folder name, since * and ? never stand
// for a "/".
bool folded_pattern_matches(std::string_view pattern, std::string_view name)
{
    while (true) {
        std::size_t pattern_end = pattern.find('/');
        std::size_t name_end = name.find('/');
        if (!component_matches(pattern.substr(0, pattern_end), name.substr(0, name_end)))
            return false;
        if (pattern_end == std::string_view::npos || name_end == std::string_view::npos)
            return pattern_end == name_end;
        pattern.remove_prefix(pattern_end + 1);
        name.remove_prefix(name_end + 1);
    }
}

// The lengths of name's folder prefixes, at each separator, and its whole.
std::vector<std::size_t> prefix_lengths(std::string_view name)
{
    std::vector<std::size_t> lengths;
    // DATA\MAPS\L1 gives 4, 9 and 12. A separator at position 0 is skipped, since it would give an
    // empty prefix, which "*" matches.
    for (std::size_t k = 0; k < name.size(); ++k)
        if (is_separator(name[k]) && k > 0)
            lengths.push_back(k);
    lengths.push_back(name.size());
    return lengths;
}

bool pattern_selects(const std::string& folded_pattern, std::string_view stored)
{
    // The lengths are measured in stored but cut the folded copy, so folding must keep every byte
    // at its position.
    std::string folded = dos_folded(stored);
    for (std::size_t length : prefix_lengths(stored))
        if (folded_pattern_matches(folded_pattern, std::string_view(folded).substr(0, length)))
            return true;
    return false;
}

// The entries below the folder that asked names, found as names are.
void choose_folder(std::string_view folder, const std::vector<named_entry>& entries, name_choice& choice)
{
    // The added "/" keeps the folder DATA from taking in DATA2/X.
    std::string exact = slashed_name(folder) + "/";
    for (const named_entry& entry : entries)
        if (slashed_name(entry.name).compare(0, exact.size(), exact) == 0)
            choice.entries.push_back(entry.index);
    // A folder spelled exactly as asked wins, even when other spellings exist beside it.
    if (!choice.entries.empty())
        return;
    std::string folded = dos_folded(folder) + "/";
    std::set<std::string> spellings;
    for (const named_entry& entry : entries) {
        if (entry.name.size() < folded.size() || dos_folded(entry.name).compare(0, folded.size(), folded) != 0)
            continue;
        // Collects the folder part as each entry spells it, with separators made alike. Asked for
        // Data, the entries DATA\A and data/B give two spellings, so the choice is ambiguous and
        // its entries are dropped; DATA\A and DATA/B give one.
        spellings.insert(slashed_name(std::string_view(entry.name).substr(0, folded.size())));
        choice.entries.push_back(entry.index);
    }
    if (spellings.size() > 1) {
        choice.entries.clear();
        choice.ambiguous = true;
    }
}

} // namespace

bool is_name_pattern(std::string_view name)
{
    return name.find_first_of("*?") != std::string_view::npos;
}

// Tests the whole name only; unlike pattern_selects, it does not try the folders above it.
bool pattern_matches(std::string_view pattern, std::string_view name)
{
    return folded_pattern_matches(dos_folded(pattern), dos_folded(name));
}

entry_choices index_entries(std::vector<named_entry> entries)
{
    entry_choices choices;
    choices.entries = std::move(entries);
    // The index holds the position k, not the entry's own index, so a result must go back through
    // choices.entries.
    for (std::size_t k = 0; k < choices.entries.size(); ++k)
        add_indexed_name(choices.names, choices.entries[k].name, static_cast<std::uint32_t>(k));
    return choices;
}

name_choice choose_entries(std::string_view asked, const entry_choices& choices)
{
    const std::vector<named_entry>& entries = choices.entries;
    name_choice choice;
    if (is_name_pattern(asked)) {
        std::string folded = dos_folded(without_trailing_separators(asked));
        for (const named_entry& entry : entries)
            if (pattern_selects(folded, entry.name))
                choice.entries.push_back(entry.index);
        return choice;
    }
    std::uint32_t found = find_indexed_name(choices.names, asked, true);
    if (found == NAME_AMBIGUOUS) {
        choice.ambiguous = true;
        return choice;
    }
    if (found != NAME_NOT_FOUND) {
        // single is the entry the index found, while entries also receives every other one stored
        // under the same path.
        choice.single = entries[found].index;
        for (const named_entry& entry : entries)
            if (names_match_as_paths(entry.name, entries[found].name))
                choice.entries.push_back(entry.index);
        return choice;
    }
    std::string_view folder = without_trailing_separators(asked);
    // A NAME made only of separators is empty by now and selects nothing.
    if (!folder.empty())
        choose_folder(folder, entries, choice);
    return choice;
}

bool may_select(std::string_view asked, std::string_view stored)
{
    if (is_name_pattern(asked))
        return pattern_selects(dos_folded(without_trailing_separators(asked)), stored);
    if (stored == asked || names_match_as_dos(stored, asked))
        return true;
    std::string_view folder = without_trailing_separators(asked);
    std::string folded = dos_folded(folder) + "/";
    // Without the check for an empty folder, asking for "/" would select every stored name that
    // begins with a separator.
    return !folder.empty() && stored.size() >= folded.size() &&
           dos_folded(stored.substr(0, folded.size())) == folded;
}
