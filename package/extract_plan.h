// The files extract writes of a package's entries, decided entry by entry
// in the package's order without touching a disk: where each entry's data
// goes (roots and drive letters taken off), which names make no file, and
// the rule of entries that land on one path: the first data is kept, the
// same data again is written once, an empty entry's file is made last and
// only where no later entry's data takes its path. sums and convert list
// and write by this plan, and the web page's zip; extract itself meets the
// same rule on the disk, where a case-insensitive file system decides
// which names are one.
#pragma once

#include "name_tree.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

enum class extract_step {
    write,       // its data makes the file at path
    compare,     // earlier data made the file at path: it is written only where its data is the same
    empty_file,  // an empty entry: its file is made at the end, where empty_file_stays says so
    left_out,    // it makes no file (why says so); an empty entry that makes none is passed over silently
};

struct extract_decision {
    extract_step step = extract_step::left_out;
    std::size_t node = SIZE_MAX;  // the tree node of its file, where it has one
    std::string path;             // where extract writes it, "/" between folders
    std::string why;              // left_out: "is left out: ..." (empty for an empty entry)
    std::string problem;          // left_out: why it makes no file ("its name makes no file"); empty
                                  // where another entry's file has its path
};

struct extract_plan {
    name_tree files = empty_name_tree();
    std::unordered_map<std::size_t, std::string> data_of_file;  // node -> the digest of the data kept there
};

// The decision for the next entry of the package (index: its place among
// the entries planned).
extract_decision plan_extract_entry(extract_plan& plan, std::uint32_t index, std::string_view name,
                                    std::uint64_t data_size);

// The data written for a write decision, by its digest (any kind, the
// same for every entry of a plan).
void note_file_data(extract_plan& plan, const extract_decision& decision, const std::string& digest);

// For a compare decision: whether its data (by digest) is what the file
// holds, so that extract writes it once; else it is left out, with
// LEFT_OUT_FOR_DIFFERING_DATA.
bool same_as_kept_data(const extract_plan& plan, const extract_decision& decision, const std::string& digest);

// Whether an empty entry's file stands at the end: no later data took its path.
bool empty_file_stays(const extract_plan& plan, const extract_decision& decision);

extern const char* const LEFT_OUT_FOR_DIFFERING_DATA;
