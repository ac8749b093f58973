// The entries that the NAMEs of extract and cat select. A NAME selects the
// entries of exactly its name; where none has it, those of the one path
// that matches it as DOS would (name_index.h: \ or / alike, then letter
// case aside), and no guess is taken between two different such paths. From a file, a first pass over the entries'
// heads learns which NAMEs match exactly; from a stream, which cannot be
// read twice, a NAME selects its exact and its DOS matches alike.
#pragma once

#include "commands.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

constexpr long NO_ENTRY = -1;

// Why a NAME that DOS would match to two different names selects nothing.
constexpr const char* AMBIGUOUS_NAME = "matches more than one entry as DOS would; give its exact name";

struct asked_name {
    std::string name;
    long exact = NO_ENTRY;          // the first entry of exactly this name
    long as_dos = NO_ENTRY;         // the one path that matches it as DOS would: its first entry
    std::string as_dos_name;        // that entry's name
    bool as_dos_ambiguous = false;  // two different paths match it as DOS would
    std::size_t selected = 0;       // entries selected by it so far
};

struct name_selection {
    std::vector<asked_name> names;  // empty: every entry
    bool learned = false;           // the first pass was made
};

name_selection select_names(const std::vector<std::string>& names);

// The first pass, for a package file: reads every entry's head and learns
// the matches, then leaves the source at the first entry again. Reports
// damage itself; false then.
bool learn_matches(const command_context& context, package_source& source, const package_start& start,
                   name_selection& selection, int& status);

// True when the entry of this name is selected; counts it for the NAMEs
// that select it.
bool selected(name_selection& selection, std::string_view stored);

// The entry a NAME stands for in cat: its exact match, else its one DOS
// match; NO_ENTRY when it has none or (ambiguous set) more than one.
long entry_for(const asked_name& asked, bool& ambiguous);

// Reports each NAME that selected nothing; exit_damaged when there is one.
int report_unselected(const command_context& context, const name_selection& selection);
