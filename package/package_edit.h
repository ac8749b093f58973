// A changed copy of a package, written whole into a new file: its header
// texts and declared slots set, and its entries given in order, each either
// an entry of the old package, copied as it lies (texts, lengths and blocks
// byte for byte), or new texts and data from an input. What changes a
// package by its entries (a fix kit) writes through this.
#pragma once

#include "input_file.h"
#include "package_reader.h"
#include "package_stream.h"

#include <cstdint>
#include <string>
#include <vector>

struct edited_entry {
    const entry_head* old = nullptr;  // copied as it lies in the old package
    // Else the new entry: its texts, and its data from input (opened,
    // input.length bytes), which the writer closes.
    std::string name;
    std::string text2;
    std::string text3;
    input_file* input = nullptr;
};

struct package_edit {
    std::string text1;
    std::string text2;
    std::uint32_t declared = 0;  // slots the result declares; at least its entries
    std::vector<edited_entry> entries;
};

// Writes the edited package into package (started, at position 0), reading
// the entries kept from old_file (open, unbuffered); closes package. False,
// with error saying why in one line, when the edit cannot be held (65,535
// entries, 4 GiB, a text), the old package or an input cannot be read whole,
// or a write fails; the caller removes what was written.
bool write_edited_package(package_stream& package, std::FILE* old_file, const package_edit& edit, std::string& error);
