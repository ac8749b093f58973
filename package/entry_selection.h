// The entries that a NAME given by a user selects, as every verb that
// takes NAMEs selects them (extract, cat, list, sums, --delete):
// - the entry of that name: exactly, else as the name index finds it (the
//   same path with \ and / alike, then any ASCII case; never a guess);
//   every entry of that one path is selected;
// - else a folder of the package: every entry below it, the folder found
//   as a name is (exact spelling first, else the one folder DOS matches);
// - a NAME holding * or ? is a pattern, matched as DOS would (any ASCII
//   case, \ and / alike): * stands for any run of characters within one
//   folder name, ? for one character. It selects the entries whose name
//   it matches, and every entry below a folder whose path it matches.
#pragma once

#include "name_index.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr long NO_ENTRY = -1;

struct named_entry {
    std::uint32_t index = 0;
    std::string name;
};

struct name_choice {
    std::vector<std::uint32_t> entries;  // the entries selected, in package order
    long single = NO_ENTRY;              // the one entry the NAME names, where it names one
    bool ambiguous = false;              // DOS would match it to two different paths or folders
};

bool is_name_pattern(std::string_view name);

// True when the pattern matches the name as DOS would (see above).
bool pattern_matches(std::string_view pattern, std::string_view name);

// The entries to choose among (in package order; any that a NAME may
// select, at least), their names indexed once for every NAME asked.
struct entry_choices {
    std::vector<named_entry> entries;
    name_index names;  // name -> position in entries
};

entry_choices index_entries(std::vector<named_entry> entries);

// What asked selects among the entries.
name_choice choose_entries(std::string_view asked, const entry_choices& choices);

// In one pass over a stream, which cannot be read twice: whether asked
// selects the entry of this name, without knowing the others: its exact
// and DOS matches alike, a folder as DOS would match it, or a pattern.
bool may_select(std::string_view asked, std::string_view stored);
