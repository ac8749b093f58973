#include "name_selection.h"

#include "entry_name.h"
#include "exit_status.h"
#include "name_index.h"
#include "printable.h"

#include <unordered_map>

namespace {

bool any_may_mean(const name_selection& selection, std::string_view stored)
{
    for (const asked_name& asked : selection.names)
        if (stored == asked.name || names_match_as_dos(stored, asked.name))
            return true;
    return false;
}

long entry_of(std::uint32_t value)
{
    return value == NAME_NOT_FOUND || value == NAME_AMBIGUOUS ? NO_ENTRY : static_cast<long>(value);
}

} // namespace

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
    if (selection.names.empty() || source.stream)
        return true;
    std::uint64_t first_entry = source.position;
    // Only the names that some NAME may mean are kept, so memory follows
    // the NAMEs, not the package.
    name_index names;
    std::unordered_map<std::uint32_t, std::string> names_of;
    package_walk walk = walk_entries(source, start);
    walk_step step;
    while ((step = next_entry(walk)) == walk_step::entry) {
        const entry_head& entry = walk.entry;
        if (!any_may_mean(selection, entry.name))
            continue;
        add_indexed_name(names, entry.name, static_cast<std::uint32_t>(entry.index));
        names_of.emplace(static_cast<std::uint32_t>(entry.index), entry.name);
    }
    if (step == walk_step::damaged) {
        status = report_damage(context, walk.damage);
        return false;
    }
    for (asked_name& asked : selection.names) {
        asked.exact = entry_of(find_indexed_name(names, asked.name, false));
        std::uint32_t as_dos = find_indexed_name(names, asked.name, true);
        asked.as_dos = entry_of(as_dos);
        asked.as_dos_ambiguous = as_dos == NAME_AMBIGUOUS;
        if (asked.as_dos != NO_ENTRY)
            asked.as_dos_name = names_of[as_dos];
    }
    source.position = first_entry;
    selection.learned = true;
    return true;
}

bool selected(name_selection& selection, std::string_view stored)
{
    if (selection.names.empty())
        return true;
    bool any = false;
    for (asked_name& asked : selection.names) {
        // Once learned, a NAME without an exact match selects the names of
        // the one path DOS matches it to, and none where DOS would match two
        // different paths; from a stream, every DOS match.
        bool match = stored == asked.name;
        if (!selection.learned)
            match = match || names_match_as_dos(stored, asked.name);
        else if (asked.exact == NO_ENTRY && asked.as_dos != NO_ENTRY)
            match = names_match_as_paths(stored, asked.as_dos_name);
        if (match) {
            ++asked.selected;
            any = true;
        }
    }
    return any;
}

long entry_for(const asked_name& asked, bool& ambiguous)
{
    ambiguous = false;
    if (asked.exact != NO_ENTRY)
        return asked.exact;
    ambiguous = asked.as_dos_ambiguous;
    return ambiguous ? NO_ENTRY : asked.as_dos;
}

int report_unselected(const command_context& context, const name_selection& selection)
{
    int status = exit_success;
    for (const asked_name& asked : selection.names) {
        if (asked.selected > 0)
            continue;
        std::fprintf(context.err, "untrunker: %s: %s: %s\n", printable(context.package_path).c_str(),
                     printable(asked.name).c_str(), asked.as_dos_ambiguous ? AMBIGUOUS_NAME : "no entry of this name");
        status = exit_damaged;
    }
    return status;
}
