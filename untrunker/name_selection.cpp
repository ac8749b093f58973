#include "name_selection.h"

#include "entry_name.h"
#include "exit_status.h"
#include "printable.h"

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
    package_damage damage;
    entry_head entry;
    for (std::size_t k = 0; k < start.header.entry_count; ++k) {
        if (!read_entry_head(source, start, k, entry, damage) || !skip_entry_blocks(source, entry, damage)) {
            status = report_damage(context, damage);
            return false;
        }
        for (asked_name& asked : selection.names) {
            if (asked.exact == NO_ENTRY && entry.name == asked.name)
                asked.exact = static_cast<long>(k);
            if (!names_match_as_dos(entry.name, asked.name))
                continue;
            if (asked.as_dos == NO_ENTRY) {
                asked.as_dos = static_cast<long>(k);
                asked.as_dos_name = entry.name;
            } else if (entry.name != asked.as_dos_name) {
                asked.as_dos_ambiguous = true;
            }
        }
    }
    if (!check_package_end(source, damage)) {
        status = report_damage(context, damage);
        return false;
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
        bool match = stored == asked.name ||
                     ((!selection.learned || asked.exact == NO_ENTRY) && names_match_as_dos(stored, asked.name));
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
        std::fprintf(context.err, "untrunker: %s: %s: no entry of this name\n", printable(context.package_path).c_str(),
                     printable(asked.name).c_str());
        status = exit_damaged;
    }
    return status;
}
