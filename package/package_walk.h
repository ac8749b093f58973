// Going from entry to entry of a package, as every reader of a whole
// package does: each entry's head in turn; what the caller did not read of
// an entry's data is passed over on the way to the next head (its block
// lengths checked, or jumped where the caller checks them as it reads at
// offsets); after the last entry the end of the package is checked. The
// first damage ends the walk, described in damage.
#pragma once

#include "package_reader.h"

enum class data_passing {
    checked,  // every block length of the data passed over is checked
    jumped,   // the next head is found from data_size alone
};

enum class walk_step {
    entry,    // entry holds the next entry's head
    end,      // every entry was walked and the end of the package checked
    damaged,  // damage says what broke the layout, or that a read failed
};

struct package_walk {
    package_source* source = nullptr;
    const package_start* start = nullptr;
    data_passing passing = data_passing::checked;
    std::size_t next = 0;       // the index of the entry that comes next
    bool in_entry = false;      // entry holds a head whose data may be left
    entry_head entry;
    package_damage damage;
};

// A walk of the entries of source, whose start was read: the source stands
// at the first entry.
package_walk walk_entries(package_source& source, const package_start& start,
                          data_passing passing = data_passing::checked);

walk_step next_entry(package_walk& walk);

// Passes over what is left of the current entry's data now, rather than on
// the way to the next head; false on damage.
bool finish_entry(package_walk& walk);
