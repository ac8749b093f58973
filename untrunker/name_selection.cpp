/*
 * Decides which entries the asked NAMEs pick and counts the picks for each NAME. learn_matches
 * turns the NAMEs into entry indexes through gather_candidates, and selected then tests entries
 * against those indexes, or against the names directly where nothing was learned. The order is
 * select_names, learn_matches, selected for the entries of the walk, and last report_unselected,
 * which reads the counts that selected left.
 */
#include "name_selection.h"

#include "verb_shell.h"
#include "printable.h"

#include <algorithm>

namespace {

bool any_may_select(const std::vector<std::string>& names, std::string_view stored)
{
    for (const std::string& asked : names)
        if (may_select(asked, stored))
            return true;
    return false;
}

} // namespace

bool gather_candidates(package_source& source, const package_start& start, const std::vector<std::string>& names,
                       std::vector<named_entry>& candidates, package_damage& damage, data_passing passing)
{
    std::uint64_t first_entry = source.position;
    package_walk walk = walk_entries(source, start, passing);
    walk_step step;
    // The loop ends at the end of the entries or at damage; only the first counts as success
    // below.
    while ((step = next_entry(walk)) == walk_step::entry)
        if (any_may_select(names, walk.entry.name))
            candidates.push_back({static_cast<std::uint32_t>(walk.entry.index), walk.entry.name});
    // Put back on damage too, so the caller's own walk can start at the first entry.
    source.position = first_entry;
    damage = walk.damage;
    return step == walk_step::end;
}

name_selection select_names(const std::vector<std::string>& names)
{
    name_selection selection;
    for (const std::string& name : names) {
        asked_name asked;
        asked.name = name;
        selection.names.push_back(asked);
    }
    return selection;
}

bool learn_matches(const command_context& context, package_source& source, const package_start& start,
                   name_selection& selection, int& status)
{
    // Without a pass learned stays false, which makes selected compare names instead of indexes.
    if (selection.names.empty() || source.stream)
        return true;
    std::vector<std::string> names;
    for (const asked_name& asked : selection.names)
        names.push_back(asked.name);
    std::vector<named_entry> candidates;
    package_damage damage;
    if (!gather_candidates(source, start, names, candidates, damage)) {
        status = report_damage(context, damage);
        return false;
    }
    entry_choices choices = index_entries(std::move(candidates));
    for (asked_name& asked : selection.names) {
        asked.choice = choose_entries(asked.name, choices);
        // NAMEs may overlap; the set holds an index once however many chose it.
        selection.chosen.insert(asked.choice.entries.begin(), asked.choice.entries.end());
    }
    selection.learned = true;
    return true;
}

bool selected(name_selection& selection, const entry_head& entry)
{
    if (selection.names.empty())
        return true;
    auto index = static_cast<std::uint32_t>(entry.index);
    // One lookup turns away an entry no NAME chose, before the search through each NAME's list.
    if (selection.learned && selection.chosen.count(index) == 0)
        return false;
    bool any = false;
    for (asked_name& asked : selection.names) {
        const std::vector<std::uint32_t>& chosen = asked.choice.entries;
        // The binary search relies on each NAME's indexes being in ascending order.
        bool match = selection.learned ? std::binary_search(chosen.begin(), chosen.end(), index)
                                       : may_select(asked.name, entry.name);
        if (match) {
            // No early exit: if two NAMEs both chose entry 7, both counts must rise, or
            // report_unselected would name the second as unmatched.
            ++asked.selected;
            any = true;
        }
    }
    return any;
}

int report_unselected(const command_context& context, const name_selection& selection)
{
    int status = exit_success;
    for (const asked_name& asked : selection.names) {
        if (asked.selected > 0)
            continue;
        // Ambiguity is tested first, since such a NAME did match something and the other two texts
        // would mislead.
        const char* why = asked.choice.ambiguous ? AMBIGUOUS_NAME
                          : is_name_pattern(asked.name) ? "no entry matches this pattern"
                                                        : "no entry or folder of this name";
        std::fprintf(context.err, "untrunker: %s: %s: %s\n", printable(context.package_path).c_str(),
                     printable(asked.name).c_str(), why);
        status = exit_negative;
    }
    return status;
}
