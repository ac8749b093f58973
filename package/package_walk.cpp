/*
 * Steps through a package one entry at a time: next_entry passes over what is left of the last
 * entry, then reads the next head or, after the last one, checks the end. The walk keeps pointers
 * to source and start, so both must outlive it.
 */
#include "package_walk.h"

package_walk walk_entries(package_source& source, const package_start& start, data_passing passing)
{
    package_walk walk;
    walk.source = &source;
    walk.start = &start;
    walk.passing = passing;
    return walk;
}

bool finish_entry(package_walk& walk)
{
    if (!walk.in_entry)
        return true;
    // Cleared first, so that next_entry after an explicit finish_entry does not pass over the same
    // data twice.
    walk.in_entry = false;
    if (walk.passing == data_passing::checked)
        return skip_entry_blocks(*walk.source, walk.entry, walk.damage);
    jump_over_entry_blocks(*walk.source, walk.entry);
    return true;
}

walk_step next_entry(package_walk& walk)
{
    if (!finish_entry(walk))
        return walk_step::damaged;
    if (walk.next == walk.start->header.entry_count)
        return check_package_end(*walk.source, walk.damage) ? walk_step::end : walk_step::damaged;
    if (!read_entry_head(*walk.source, *walk.start, walk.next, walk.entry, walk.damage))
        return walk_step::damaged;
    ++walk.next;
    walk.in_entry = true;
    return walk_step::entry;
}
