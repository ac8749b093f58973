// An entry's data of one package read as the input of an entry of another:
// the data a package carries for another package (a fix kit's new entries)
// goes into it through the same copy that files go through.
#pragma once

#include "input_file.h"
#include "package_reader.h"

struct package_entry_input final : input_source {
    package_io io;
    entry_head entry;
    std::uint64_t offset = 0;  // the next byte to read
    bool failed = false;       // a read failed or met damage: damage says which
    package_damage damage;
    std::size_t read(unsigned char* bytes, std::size_t count) override;
};

// The input of entry's data, read from its start through io.
void open_entry_input(package_entry_input& source, const package_io& io, const entry_head& entry, input_file& input);
