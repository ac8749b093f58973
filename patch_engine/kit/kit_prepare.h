// The new content of one target of a fix kit, written into a new file:
// the target copied with the kit's bytes over it (a byte patch, cut where
// the result is shorter), the kit's carried contents, or a package written
// with the kit's entry changes over the one the target holds.
#pragma once

#include "kit_check.h"

#include <cstdint>
#include <string>
#include <vector>

// One entry of a package target's result: entry kept of the package as
// the check found it (verdict.heads), or else the carried new entry of the
// target's change under name.
struct planned_entry {
    long kept = -1;
    std::size_t change = 0;
    std::string name;
};

// What a package target's result holds: its header texts, the slots it
// declares, and its entries in order.
struct package_plan {
    std::string text1;
    std::string text2;
    std::uint32_t declared = 0;
    std::vector<planned_entry> entries;
};

package_plan plan_package_result(const kit_target& target, const kit_verdict& verdict);

// Writes target number's new content into fresh (which must not exist),
// from the file at verdict.path; false with error (one line) when it
// cannot, and then the caller removes fresh.
bool prepare_kit_target(kit_check& check, std::size_t number, const kit_verdict& verdict, const std::string& fresh,
                        std::string& error);

// A new file at to (which must not exist) with the bytes of the file at
// from; false, error saying why, when it cannot be made whole.
bool copy_to_new_file(const std::string& from, const std::string& to, std::string& error);

// Writes the runs of bytes over the file at path, then cuts it to cut_to
// where that is shorter; false, error saying why, when a write fails.
bool write_bytes_over(const std::string& path, const byte_overlay& bytes, std::uint64_t cut_to, std::string& error);
