// A TRN package in a view, entry by entry: each entry's texts and its
// record (texts, lengths and blocks) as pieces, so that mods that change
// entries one after another change a list, and the package's bytes are
// laid out once, as the package writer would write them: the header, the
// used slots of the table (the others zero), the header texts, then the
// records one after another.
#pragma once

#include "package_reader.h"
#include "view_content.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct view_entry {
    std::string name;
    std::string text2;
    std::string text3;
    std::uint32_t data_size = 0;
    view_content record;
    long changed_by = -1;  // the member that put it there; -1 for the package's own
};

struct view_package {
    std::string text1;
    std::string text2;
    std::uint32_t declared = 0;
    std::vector<view_entry> entries;
    std::map<std::string, long> deleted_by;  // by folded name: the member that deleted it
};

// An entry of the package base holds, whose head was read from it.
view_entry entry_in(const view_content& base, const entry_head& head);

// A new entry: its texts, and data_size bytes of data whose blocks (their
// lengths before each, as a package holds them) lie in source from
// blocks_start on.
view_entry new_entry(const std::string& name, const std::string& text2, const std::string& text3,
                     std::uint32_t data_size, int source, std::uint64_t blocks_start);

// The entry's data alone, its block lengths left out.
view_content entry_data(const view_entry& entry);

// The data, as pieces, of the entry whose head was read from source.
view_content data_of_head(int source, const entry_head& head);

// The package's bytes; false, with problem saying why in the words of a
// kit's run, where a package cannot hold it.
bool lay_out_package(const view_package& package, view_content& bytes, std::string& problem);
