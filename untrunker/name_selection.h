// The entries that the NAMEs of extract, cat, list and sums select, by the
// rules of entry_selection.h. From a file, a first pass over the entries'
// heads learns what each NAME selects; from a stream, which cannot be read
// twice, a NAME selects its exact and its DOS matches alike, and every
// entry below a folder DOS matches.
#pragma once

#include "untrunker_commands.h"
#include "entry_selection.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Why a NAME that DOS would match to two different names selects nothing.
constexpr const char* AMBIGUOUS_NAME = "matches more than one entry as DOS would; give its exact name";

struct asked_name {
    std::string name;
    name_choice choice;       // learned in the first pass
    std::size_t selected = 0; // entries selected by it so far
};

struct name_selection {
    std::vector<asked_name> names;          // empty: every entry
    bool learned = false;                   // the first pass was made
    std::unordered_set<std::uint32_t> chosen;  // learned: the entries any NAME selects
};

name_selection select_names(const std::vector<std::string>& names);

// The entries whose names one of names may select, read from the source's
// first entry on, where the source is left again; false on damage, which
// damage then describes. Memory follows the names, not the package. With
// passing jumped, only the heads are read (damage in the data is then left
// for a later pass to meet).
bool gather_candidates(package_source& source, const package_start& start, const std::vector<std::string>& names,
                       std::vector<named_entry>& candidates, package_damage& damage,
                       data_passing passing = data_passing::checked);

// The first pass, for a package file: reads every entry's head and learns
// what each NAME selects, then leaves the source at the first entry again.
// Reports damage itself; false then.
bool learn_matches(const command_context& context, package_source& source, const package_start& start,
                   name_selection& selection, int& status);

// True when the entry is selected; counts it for the NAMEs that select it.
bool selected(name_selection& selection, const entry_head& entry);

// Reports each NAME that selected nothing; exit_negative when there is one.
int report_unselected(const command_context& context, const name_selection& selection);
